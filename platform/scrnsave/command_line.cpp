#include "kernel/kernel.h"
#include "scrnsave/saver_library.h"

namespace win16 {

SaverMode ParseSaverCommandLine(const char* text) {
    if (text == nullptr)
        return SaverMode::SetupUnowned;
    for (const char* run : {"/s", "-s", "s"})
        if (lstrcmpi(text, run) == 0)
            return SaverMode::Run;
    for (const char* setup : {"/c", "-c", "c"})
        if (lstrcmpi(text, setup) == 0)
            return SaverMode::SetupOwned;
    return SaverMode::SetupUnowned;
}

std::string JoinArguments(int argc, char** argv) {
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            text += ' ';
        text += argv[i];
    }
    return text;
}

} // namespace win16
