// kadenzo-mkscr: writes a screen-saver file (.SCR) that our Windows layer runs through the host
// program it names, or (--sync-hacks) makes one for every installed XScreenSaver hack.
#include "kernel/host.h"
#include "kernel/output_file.h"
#include "savers/hack_savers.h"
#include "savers/saver_file.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

void Usage(std::ostream& out) {
    out << "usage: kadenzo-mkscr --description TEXT --host PROGRAM [--module NAME]\n"
           "                     [--drop-saver-args] OUT.SCR [-- ARGUMENT...]\n"
           "       kadenzo-mkscr --sync-hacks\n"
           "Writes a screen-saver file for the Windows directory of a Kadenzo root. TEXT is\n"
           "the module description, e.g. \"SCRNSAVE : Kadenzo Screen Saver\", whose part\n"
           "after the colon the setup dialog shows; PROGRAM is the host program (an absolute\n"
           "path: a program or a script starting with #!) that runs when the saver is started.\n"
           "The ARGUMENTs after -- are stored and given to it first, each as it stands (no\n"
           "shell reads them); the saver's own arguments (-s, /c) follow them, unless\n"
           "--drop-saver-args is given.\n"
           "--sync-hacks makes NAME.scr in C:\\WINDOWS for every installed XScreenSaver hack\n"
           "(its label as the description, started with --root in the saver's window) and\n"
           "removes those it made for hacks that are gone, and brings Kadenzo's own saver\n"
           "files (KADENZO.SCR, KZSTARS.SCR, KZNOTES.SCR) up to date with the programs beside\n"
           "it; files it did not make stay.\n";
}

// The folder of this program, where our other programs are installed beside it.
std::string ProgramFolder() {
    // The link leads to the real executable, so a start through a symbolic link still gives the
    // folder where the program itself lies: /opt/k/bin/kadenzo-mkscr gives /opt/k/bin. readlink
    // writes no terminating zero, which is why the string is built from the length. The result is
    // empty when the link cannot be read.
    char path[4096];
    ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return {};
    }
    std::string result(path, static_cast<std::size_t>(length));
    return result.substr(0, result.find_last_of('/'));
}

// Brings the hack savers up to date and reports each change on standard output and each problem on
// standard error. Problems alone do not make the status 1; the test at the end decides that.
int SyncHacks() {
    if (!win16::StartKernel()) {
        return 1;
    }
    win16::HackSaverReport report = win16::SyncInstalledHackSavers(ProgramFolder());
    for (const std::string& name : report.written) {
        std::cout << "made " << name << "\n";
    }
    for (const std::string& name : report.removed) {
        std::cout << "removed " << name << " (its program is gone)\n";
    }
    for (const std::string& problem : report.problems) {
        std::cerr << "kadenzo-mkscr: " << problem << "\n";
    }
    // A settings file with a defect or a user's file in the way costs one hack, not the rest.
    bool nothingDone = report.written.empty() && report.unchanged.empty() &&
                       report.removed.empty() && !report.problems.empty();
    // nothingDone includes that problems is not empty, so front() is reached only when there is
    // one. The test reads the message's text: rewording "Windows directory" where that problem is
    // made would turn the status into 0. Files found unchanged count as work done, so a repeated
    // run with one bad hack still ends with 0.
    return nothingDone && report.problems.front().find("Windows directory") != std::string::npos
               ? 1
               : 0;
}

} // namespace

// Parses the command line, then either syncs or makes one file. Status 2 stands for a command line
// that is wrong, 1 for a well-formed request that could not be carried out.
int main(int argc, char** argv) {
    win16::SaverFile saver;
    std::string output;
    bool sync = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the argument after the current option and moves i past it, so the loop does not
        // see it again as an option or output name. The value is taken as it stands, even with a
        // leading dash. On false the message is already printed and the caller only returns.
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
        } else if (arg == "--") {
            // Takes the rest unread, dashes included, so OUT.SCR and the options have to come
            // before the --. When -- is the last argument the range is empty.
            saver.arguments.assign(argv + i + 1, argv + argc);
            break;
        } else if (arg == "--sync-hacks") {
            // Only noted here and acted on after the loop, so a --help further along still prints
            // the help and an unknown option is still refused.
            sync = true;
        } else if (arg == "--drop-saver-args") {
            saver.callerArguments = win16::CallerArguments::Dropped;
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
            // An empty argument also lands here and leaves output empty, so it is reported below
            // as a missing output file.
            output = arg;
        } else {
            std::cerr << "kadenzo-mkscr: one output file only, not also " << arg
                      << "; try --help\n";
            return 2;
        }
    }
    if (sync) {
        // Exactly the program's name and --sync-hacks: this also refuses options that parsed well,
        // such as --host, which would have no effect on a sync.
        if (argc != 2) {
            std::cerr << "kadenzo-mkscr: --sync-hacks takes nothing else; try --help\n";
            return 2;
        }
        return SyncHacks();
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
    // A saver file whose program is not there would be listed by setup and then start nothing.
    if (saver.hostPath[0] == '/' && access(saver.hostPath.c_str(), X_OK) != 0) {
        std::cerr << "kadenzo-mkscr: the host program " << saver.hostPath << " "
                  << (errno == ENOENT ? "does not exist"
                                      : "cannot be run: " + std::string(std::strerror(errno)))
                  << "; nothing was written\n";
        return 1;
    }
    // Filled in only after the loop, since the output name may follow the options; a name given
    // with --module is kept.
    if (saver.moduleName.empty()) {
        saver.moduleName = win16::ModuleNameFor(output);
    }
    std::string why;
    std::vector<uint8_t> bytes = win16::MakeSaverFile(saver, &why);
    // Empty bytes mean that a field was refused. Leaving here, before the write, keeps a file
    // already at the output path as it was.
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
