// kadenzo-ini: reads and writes profile keys of a Windows root and prepares the root itself.
#include "ini_tool.h"

#include <cstdio>

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string out;
    std::string errors;
    int status = initool::RunIniTool(arguments, out, errors);
    std::fputs(out.c_str(), stdout);
    std::fputs(errors.c_str(), stderr);
    if (std::fflush(stdout) != 0 && status == initool::Done) {
        std::perror("kadenzo-ini: standard output");
        return initool::Failed;
    }
    return status;
}
