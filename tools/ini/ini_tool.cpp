/*
 * Turns one command line into an exit status and two strings of text, which the caller prints.
 * Leading options are read first, then the command is looked up and its operands counted, and only
 * then is the kernel started, so a malformed command line ends before the root is touched. Each
 * command goes straight to the layer's own calls and returns from its branch; the write for set is
 * what remains at the end. Error text goes through Fail, which adds the program's prefix and
 * yields the status to return.
 */
#include "ini_tool.h"

#include "install/root_install.h"

#include "kernel/host.h"
#include "kernel/kernel.h"

#include <cerrno>
#include <cstring>
#include <optional>

namespace initool {
namespace {

constexpr const char* Usage =
    "Usage: kadenzo-ini [--root FOLDER] COMMAND ...\n"
    "Reads and writes the settings of a Kadenzo Windows root through the Windows layer's own\n"
    "profile calls, and prepares the root. FILE is a bare name in the Windows directory\n"
    "(CONTROL.INI, WIN.INI, SYSTEM.INI) or a DOS path on the root's drives\n"
    "(C:\\KADENZO3\\K3.INI); section and key names ignore case.\n"
    "\n"
    "  get FILE SECTION KEY        print the key's value; exit 1 when the file holds no such key\n"
    "  set FILE SECTION KEY VALUE  write the key, making the file and the section if missing\n"
    "  root                        prepare the root (drive C: with C:\\WINDOWS\\SYSTEM, drive Z:\n"
    "                              for /) where it is missing, and print its folder\n"
    "  prepare                     give the root what Kadenzo needs where it is missing: the\n"
    "                              saver files, the driver link, the demo songs, K3.INI, and\n"
    "                              the song, companion and idle keys (a choice already made\n"
    "                              stays); print what was done and the root's folder\n"
    "  path DOSPATH                print the host path that DOSPATH names (the last part need\n"
    "                              not exist)\n"
    "\n"
    "  --root FOLDER  the Windows root (default $KADENZO_ROOT, else\n"
    "                 $XDG_DATA_HOME/kadenzo, else ~/.local/share/kadenzo)\n"
    "  --help         show this text\n"
    "  --version      show the version\n"
    "Exit status: 0 done, 1 no such key, 2 a usage error or a root or file that cannot be used.\n";

// The operand count is exact, neither a least nor a most, so a value with spaces has to arrive as
// one quoted argument.
struct Command {
    const char* name;
    std::size_t operands;
    const char* shape; // for the message when the count is wrong
};

// A new entry also needs a branch of its own in RunIniTool: a name that no branch there takes
// falls through to the write at the end, which reads four operands.
constexpr Command Commands[] = {
    {"get", 3, "get FILE SECTION KEY"},
    {"set", 4, "set FILE SECTION KEY VALUE"},
    {"root", 0, "root"},
    {"prepare", 0, "prepare"},
    {"path", 1, "path DOSPATH"},
};

// A key's value with the given default; the layer cuts a value to the buffer, so a value that
// fills it is read again into a larger one.
std::string ReadValue(const std::string& file, const std::string& section, const std::string& key,
                      const char* fallback) {
    std::string value;
    // A returned length of size - 1 means the buffer was filled and the value perhaps cut. A value
    // of 5000 characters gives 4095 at first, then 5000 from the buffer of 8192, which is below
    // 8191 and ends the loop. The bound of 64 << 20 keeps the doubling within an int; a value
    // longer than that comes back cut.
    for (int size = 4096;; size *= 2) {
        value.assign(static_cast<std::size_t>(size), '\0');
        int length = GetPrivateProfileString(section.c_str(), key.c_str(), fallback, value.data(),
                                             size, file.c_str());
        if (length < size - 1 || size >= (64 << 20)) {
            value.resize(static_cast<std::size_t>(length));
            return value;
        }
    }
}

// The value of a key, or nullopt when the file holds no such key. Two different defaults tell
// a missing key from one whose value happens to equal a default.
std::optional<std::string> ReadKey(const std::string& file, const std::string& section,
                                   const std::string& key) {
    // A missing key gives the first default here and the second below, so the two reads differ. A
    // key that is present but empty gives an empty string twice and is returned as an empty value,
    // not as nullopt.
    std::string value = ReadValue(file, section, key, "\x01missing-a");
    if (value != ReadValue(file, section, key, "\x01missing-b")) {
        return std::nullopt;
    }
    return value;
}

// Appends instead of replacing, so prepare can call it once for each failure and ignore the status
// it returns.
int Fail(std::string& errors, const std::string& text) {
    errors += "kadenzo-ini: " + text + "\n";
    return Failed;
}

} // namespace

int RunIniTool(const std::vector<std::string>& arguments, std::string& out, std::string& errors) {
    std::string rootFolder;
    std::size_t at = 0;
    // Options count only before the command: the loop stops at the first argument without a dash,
    // so in "set FILE SECTION KEY -5" the -5 stays a value.
    for (; at < arguments.size() && arguments[at].starts_with("-"); ++at) {
        const std::string& option = arguments[at];
        if (option == "--help" || option == "-h") {
            out += Usage;
            return Done;
        }
        if (option == "--version") {
            out += "kadenzo-ini " KADENZO_VERSION "\n";
            return Done;
        }
        // The bounds test sends a --root at the end of the line to the error branch below;
        // otherwise ++at consumes the folder, even one that starts with a dash.
        if (option == "--root" && at + 1 < arguments.size()) {
            rootFolder = arguments[++at];
        } else if (option.starts_with("--root=")) {
            rootFolder = option.substr(7);
        } else if (option == "--root") {
            return Fail(errors, "--root needs a folder; try --help");
        } else {
            return Fail(errors, "unknown option " + option + "; try --help");
        }
        // An empty name is what StartKernel gets when no --root was given. Without this test,
        // "--root=" followed by an unset shell variable would quietly work on the default root.
        if (rootFolder.empty()) {
            return Fail(errors, "--root needs a folder; try --help");
        }
    }
    // Reached with no arguments or with options alone; past this point arguments[at] exists.
    if (at == arguments.size()) {
        return Fail(errors, "a command is needed (get, set, root, prepare or path); try --help");
    }

    const std::string& name = arguments[at];
    const Command* command = nullptr;
    for (const Command& known : Commands) {
        if (name == known.name) {
            command = &known;
        }
    }
    if (!command) {
        return Fail(errors, "unknown command " + name + "; try --help");
    }
    std::vector<std::string> operands(arguments.begin() + static_cast<long>(at) + 1,
                                      arguments.end());
    // The branches below index operands without further tests and rely on this count.
    if (operands.size() != command->operands) {
        return Fail(errors, std::string("usage: kadenzo-ini ") + command->shape + "; try --help");
    }

    if (!win16::StartKernel(rootFolder)) {
        return Fail(errors, "cannot prepare the Windows root " +
                                (rootFolder.empty() ? std::string("(see above)") : rootFolder));
    }

    // StartKernel has already prepared the root, so only its folder is left to print.
    if (name == "root") {
        out += win16::RootFolder() + "\n";
        return Done;
    }
    if (name == "prepare") {
        install::Report report = install::PrepareRootOnce(install::ConfiguredInstallation(),
                                                          install::Preparation::Always);
        for (const std::string& line : report.done) {
            out += line + "\n";
        }
        // A failure does not hide the rest: the steps that were done and the folder are still
        // printed, so a script has to test the status and not whether there was output.
        for (const std::string& failure : report.failed) {
            Fail(errors, failure);
        }
        out += win16::RootFolder() + "\n";
        return report.Ok() ? Done : Failed;
    }
    if (name == "path") {
        std::optional<std::string> host = win16::DosToHostPath(operands[0].c_str());
        if (!host) {
            return Fail(errors,
                        operands[0] + " names no folder on the drives of " + win16::RootFolder());
        }
        out += *host + "\n";
        return Done;
    }
    if (name == "get") {
        std::optional<std::string> value = ReadKey(operands[0], operands[1], operands[2]);
        if (!value) {
            // Nothing is added to errors, so a script can probe for a key quietly and tell its
            // absence by the status alone.
            return KeyMissing;
        }
        out += *value + "\n";
        return Done;
    }
    // Cleared so that a value left by an earlier call is not reported as the cause; zero after a
    // failure selects the general wording below.
    errno = 0;
    if (!WritePrivateProfileString(operands[1].c_str(), operands[2].c_str(), operands[3].c_str(),
                                   operands[0].c_str())) {
        // Kept before the message is built, since the string work may change errno.
        int cause = errno;
        return Fail(errors, "cannot write " + operands[2] + " in [" + operands[1] + "] of " +
                                operands[0] + ": " +
                                (cause != 0 ? std::strerror(cause)
                                            : "a name or value that the file cannot hold, or a "
                                              "folder that does not exist"));
    }
    return Done;
}

} // namespace initool
