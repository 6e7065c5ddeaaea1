// --check: the checks themselves are a program of their own, kadenzo-check, installed beside the
// saver. It reads the driver's settings with the driver's own code and asks the sound server,
// which the saver, calling the driver only through its entry points, never does itself.
#include "log/problem_log.h"
#include "scrnsave/saver_library.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace win16 {

int RunSaverCheck(const std::string& programFolder) {
    const std::string checker = programFolder + "/kadenzo-check";
    char* argv[] = {const_cast<char*>(checker.c_str()), nullptr};
    execv(checker.c_str(), argv);
    kadenzo::SayProblem("kadenzo-saver: cannot run %s: %s; reinstall Kadenzo", checker.c_str(),
                        std::strerror(errno));
    return 1;
}

} // namespace win16
