// A stand-in companion saver: appends its arguments, joined by '|', as one line to the file that
// KADENZO_RECORD_ARGS names, and exits.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const char* path = std::getenv("KADENZO_RECORD_ARGS");
    if (path == nullptr) {
        return 1;
    }
    std::FILE* file = std::fopen(path, "a");
    if (file == nullptr) {
        return 1;
    }
    for (int i = 1; i < argc; ++i) {
        std::fprintf(file, "%s%s", i > 1 ? "|" : "", argv[i]);
    }
    std::fprintf(file, "\n");
    std::fclose(file);
    return 0;
}
