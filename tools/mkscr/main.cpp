// kadenzo-mkscr: writes a screen-saver file (.SCR) that our Windows layer runs through the host
// program it names.
#include "ne_file.h"

#include "kernel/output_file.h"

#include <iostream>
#include <string>

namespace {

void Usage(std::ostream& out) {
    out << "usage: kadenzo-mkscr --description TEXT --host PROGRAM [--module NAME] OUT.SCR\n"
           "Writes a screen-saver file for the Windows directory of a Kadenzo root. TEXT is\n"
           "the module description, e.g. \"SCRNSAVE : Kadenzo Screen Saver\", whose part\n"
           "after the colon the setup dialog shows; PROGRAM is the host program (an absolute\n"
           "path) that runs when the saver is started, with the saver's arguments.\n";
}

} // namespace

int main(int argc, char** argv) {
    mkscr::SaverFile saver;
    std::string output;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) {
                std::cerr << "kadenzo-mkscr: " << arg << " needs a value; try --help\n";
                return false;
            }
            into = argv[++i];
            return true;
        };
        if (arg == "--help" || arg == "-h") {
            Usage(std::cout);
            return 0;
        } else if (arg == "--description") {
            if (!value(saver.description)) {
                return 2;
            }
        } else if (arg == "--host") {
            if (!value(saver.hostPath)) {
                return 2;
            }
        } else if (arg == "--module") {
            if (!value(saver.moduleName)) {
                return 2;
            }
        } else if (!arg.empty() && arg[0] == '-') {
            std::cerr << "kadenzo-mkscr: unknown option " << arg << "; try --help\n";
            return 2;
        } else if (output.empty()) {
            output = arg;
        } else {
            std::cerr << "kadenzo-mkscr: one output file only, not also " << arg
                      << "; try --help\n";
            return 2;
        }
    }
    // One problem at a time, the first that the user meets, rather than the whole usage.
    const char* missing = saver.description.empty() ? "--description TEXT"
                          : saver.hostPath.empty()  ? "--host PROGRAM"
                          : output.empty()          ? "the output file OUT.SCR"
                                                    : nullptr;
    if (missing != nullptr) {
        std::cerr << "kadenzo-mkscr: " << missing << " is needed; try --help\n";
        return 2;
    }
    if (saver.moduleName.empty()) {
        saver.moduleName = mkscr::ModuleNameFor(output);
    }
    std::string why;
    std::vector<uint8_t> bytes = mkscr::MakeSaverFile(saver, &why);
    if (bytes.empty()) {
        std::cerr << "kadenzo-mkscr: " << why << "\n";
        return 1;
    }
    if (!win16::WriteWholeFile(output, bytes, why)) {
        std::cerr << "kadenzo-mkscr: " << why << "\n";
        return 1;
    }
    return 0;
}
