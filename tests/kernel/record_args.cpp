// A program for the WinExec tests: writes its process id and its arguments, one per line, to
// $KADENZO_ROOT/args.txt, through a temporary file so that a reader sees all or nothing. Then
// "--exit N" among the arguments makes it end with status N, and "--wait" makes it wait for a
// signal.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

int main(int argc, char** argv) {
    const char* root = std::getenv("KADENZO_ROOT");
    if (!root) {
        return 1;
    }
    std::string path = std::string(root) + "/args.txt";
    // A temporary of its own: two copies started at once must not rename one file between them.
    std::string temp = path + "." + std::to_string(getpid());
    FILE* out = std::fopen(temp.c_str(), "w");
    if (!out) {
        return 1;
    }
    std::fprintf(out, "%d\n", static_cast<int>(getpid()));
    for (int i = 1; i < argc; ++i) {
        std::fprintf(out, "%s\n", argv[i]);
    }
    std::fclose(out);
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        return 1;
    }
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--exit" && i + 1 < argc) {
            return std::atoi(argv[i + 1]);
        }
        if (std::string_view(argv[i]) == "--wait") {
            for (;;) {
                pause();
            }
        }
    }
    return 0;
}
