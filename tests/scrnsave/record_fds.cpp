// A stand-in companion that tells which descriptors it was started with: one line "N TARGET"
// for each open descriptor, then a line "NAME=VALUE" for each variable of ours (KADENZO_...) in
// its environment, in $KADENZO_ROOT/fds.txt, written to a temporary file and renamed so a reader
// sees all or nothing. Then it exits.
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <unistd.h>

extern char** environ;

int main() {
    const char* root = std::getenv("KADENZO_ROOT");
    if (root == nullptr) {
        return 1;
    }
    std::string lines;
    DIR* fds = ::opendir("/proc/self/fd");
    if (fds == nullptr) {
        return 1;
    }
    while (dirent* entry = ::readdir(fds)) {
        std::string name = entry->d_name;
        if (name == "." || name == ".." || std::atoi(name.c_str()) == ::dirfd(fds)) {
            continue;
        }
        char target[4096];
        ssize_t length = ::readlink(("/proc/self/fd/" + name).c_str(), target, sizeof target - 1);
        target[length > 0 ? length : 0] = '\0';
        lines += name + " " + target + "\n";
    }
    ::closedir(fds);
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::string(*variable).rfind("KADENZO_", 0) == 0) {
            lines += std::string(*variable) + "\n";
        }
    }
    std::string path = std::string(root) + "/fds.txt";
    std::string temp = path + ".part";
    std::FILE* out = std::fopen(temp.c_str(), "we");
    if (out == nullptr) {
        return 1;
    }
    std::fputs(lines.c_str(), out);
    if (std::fclose(out) != 0) {
        return 1;
    }
    return std::rename(temp.c_str(), path.c_str()) == 0 ? 0 : 1;
}
