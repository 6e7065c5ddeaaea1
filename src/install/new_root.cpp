// The saver's start in a Windows root that is not marked prepared (a new one, or one that an
// interrupted start left half made): the root gets what `make demo` would give it, from the
// installed data, so a new user hears the demo at once.
#include "install/root_install.h"
#include "log/problem_log.h"
#include "scrnsave/scrnsave.h"

#include <cstdio>

extern "C" BOOL PrepareNewRoot() {
    install::Report report =
        install::PrepareRootOnce(install::ConfiguredInstallation(), install::Preparation::Unmarked,
                                 nullptr, [] { return SaverStopRequested() != FALSE; });
    for (const std::string& failure : report.failed) {
        kadenzo::SayProblem("kadenzo-saver: preparing the Windows root: %s\n", failure.c_str());
    }
    // A root with a part missing still runs: the saver says what it lacks when it needs it.
    return TRUE;
}
