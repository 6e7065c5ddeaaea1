// The scan behind the hack companions. It only ever writes, replaces or removes files that carry
// the hack mark (savers/ne_layout.h), so a saver file of the user's own is safe whatever its name.
#include "savers/hack_savers.h"
#include "kernel/host.h"
#include "kernel/input_file.h"
#include "kernel/kernel.h"
#include "kernel/output_file.h"
#include "kernel/program_file.h"
#include "savers/hack_settings.h"
#include "savers/saver_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace win16 {
namespace {

namespace fs = std::filesystem;

constexpr const char* DefaultPrograms = "/usr/libexec/xscreensaver";
constexpr const char* DefaultSettings = "/usr/share/xscreensaver/config";
constexpr const char* DescriptionStart = "SCRNSAVE : "; // what setup drops before the name

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The regular files of a folder, by name; empty when there is no such folder.
std::vector<std::string> FilesIn(const std::string& folder, const std::string& lowerExtension) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (EndsWith(Lower(name), lowerExtension) && it->is_regular_file(error)) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool IsExecutableFile(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// The whole file, at most `limit` + 1 bytes of it, so an overlong one is seen as such; nullopt
// with the system's reason when it cannot be read.
std::optional<std::vector<uint8_t>> ReadBounded(const std::string& path, std::size_t limit,
                                                std::string& why) {
    InputFile input = OpenInputFile(path, O_RDONLY);
    if (input.fd < 0) {
        why = input.notRegular ? "not a regular file" : std::strerror(input.error);
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(limit + 1);
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::read(input.fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            why = std::strerror(errno);
            ::close(input.fd);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(input.fd);
    bytes.resize(got);
    return bytes;
}

// The package lists the saver among XScreenSaver's hacks as a link to the saver program.
bool IsKadenzoItself(const std::string& program) {
    std::error_code error;
    fs::path real = fs::canonical(program, error);
    return !error && real.filename() == "kadenzo-saver";
}

bool NamesRoot(const std::string& argument) {
    return argument == "-root" || argument == "--root";
}

SaverFile SaverFileFor(const HackSettings& hack, const std::string& program) {
    SaverFile saver;
    saver.description = DescriptionStart + hack.label;
    saver.hostPath = program;
    saver.moduleName = ModuleNameFor(hack.name);
    saver.arguments = hack.arguments;
    // A hack draws in $XSCREENSAVER_WINDOW only when told to draw in "the root window".
    if (std::none_of(saver.arguments.begin(), saver.arguments.end(), NamesRoot)) {
        saver.arguments.insert(saver.arguments.begin(), "--root");
    }
    saver.callerArguments = CallerArguments::Dropped;
    saver.hackName = hack.name;
    return saver;
}

// The one way a derived saver file reaches the disk, ours and the hacks' alike: written only
// when its bytes differ from what is there.
void BringUpToDate(const std::string& target, const SaverFile& saver, const std::string& source,
                   HackSaverReport& report) {
    std::string why;
    std::vector<uint8_t> bytes = MakeSaverFile(saver, &why);
    if (bytes.empty()) {
        report.problems.push_back(source + ": " + why);
        return;
    }
    std::string ignored;
    std::optional<std::vector<uint8_t>> old = ReadBounded(target, bytes.size(), ignored);
    if (old && *old == bytes) {
        report.unchanged.push_back(fs::path(target).filename().string());
        return;
    }
    if (!WriteWholeFile(target, bytes, why, Durability::Rebuildable)) {
        report.problems.push_back(why);
        return;
    }
    report.written.push_back(fs::path(target).filename().string());
}

// A file at our own saver's name is ours to replace when it carries our mark for that program,
// or when it is what a release before the mark wrote there: no mark of any kind, no stored
// arguments, and our program's name as its host.
bool IsOurOwn(const ProgramFile& fields, const OwnSaverFile& own) {
    if (!fields.ownProgram.empty()) {
        return fields.ownProgram == own.program;
    }
    return fields.hackName.empty() && fields.arguments.empty() &&
           fields.callerArguments == CallerArguments::Passed &&
           fs::path(fields.runner).filename() == own.program;
}

// Our own saver files, each naming our program in programsFolder. A program that is not there
// leaves its file as it is: the file may name another installation that still has it.
void SyncOwnSavers(const std::string& windowsFolder, const std::string& programsFolder,
                   const std::map<std::string, std::string>& present, HackSaverReport& report) {
    std::set<std::string> shipped;
    for (const OwnSaverFile& own : OwnSaverFiles()) {
        shipped.insert(own.program);
        const std::string program = programsFolder + "/" + own.program;
        if (!IsExecutableFile(program)) {
            continue;
        }
        std::string target = windowsFolder + "/" + own.file;
        if (auto there = present.find(Lower(own.file)); there != present.end()) {
            target = windowsFolder + "/" + there->second;
            std::optional<ProgramFile> fields = ReadSaverFileFields(target);
            if (!fields || !IsOurOwn(*fields, own)) {
                report.problems.push_back(there->second +
                                          " is not one of Kadenzo's own: it stays as it is");
                continue;
            }
        }
        SaverFile saver;
        saver.description = own.description;
        saver.hostPath = program;
        saver.moduleName = ModuleNameFor(own.file);
        saver.ownProgram = own.program;
        BringUpToDate(target, saver, own.file, report);
    }
    // Files of ours that this release no longer ships.
    for (const auto& [lower, name] : present) {
        const std::string path = windowsFolder + "/" + name;
        std::optional<ProgramFile> fields = ReadSaverFileFields(path);
        if (!fields || fields->ownProgram.empty() || shipped.count(fields->ownProgram) != 0) {
            continue;
        }
        if (::unlink(path.c_str()) != 0) {
            report.problems.push_back("cannot remove " + path + ": " + std::strerror(errno));
            continue;
        }
        report.removed.push_back(name);
    }
}

std::string Absolute(const std::string& folder) {
    std::error_code error;
    fs::path path = fs::absolute(folder, error);
    return error ? folder : path.lexically_normal().string();
}

} // namespace

const std::vector<OwnSaverFile>& OwnSaverFiles() {
    static const std::vector<OwnSaverFile> files = {
        {"KADENZO.SCR", "SCRNSAVE : Kadenzo Screen Saver", "kadenzo-saver"},
        {"KZSTARS.SCR", "SCRNSAVE : Kadenzo Starfield", "kadenzo-companion"},
        {"KZNOTES.SCR", "SCRNSAVE : Kadenzo Notes", "kadenzo-notes"},
    };
    return files;
}

HackFolders InstalledHackFolders() {
    const char* programs = std::getenv("KADENZO_HACK_PROGRAMS");
    const char* settings = std::getenv("KADENZO_HACK_SETTINGS");
    return {Absolute(programs && *programs ? programs : DefaultPrograms),
            Absolute(settings && *settings ? settings : DefaultSettings)};
}

HackSaverReport SyncHackSavers(const std::string& windowsFolder, const HackFolders& folders,
                               const std::string& programsFolder) {
    HackSaverReport report;
    std::error_code error;
    if (!fs::is_directory(windowsFolder, error)) {
        report.problems.push_back("the Windows directory " + windowsFolder + " is not there");
        return report;
    }
    // The saver files there now, by lower-case name, as Windows names ignore case.
    std::map<std::string, std::string> present;
    for (const std::string& name : FilesIn(windowsFolder, ".scr")) {
        present.emplace(Lower(name), name);
    }

    if (!programsFolder.empty()) {
        SyncOwnSavers(windowsFolder, programsFolder, present, report);
    }

    // Hacks whose program is installed; a settings file with a defect keeps the file it had.
    std::set<std::string> installed;
    std::string programs = folders.programs;
    for (const std::string& file : FilesIn(folders.settings, ".xml")) {
        const std::string stem = file.substr(0, file.size() - 4);
        std::string why;
        std::optional<std::vector<uint8_t>> text =
            ReadBounded(folders.settings + "/" + file, LongestHackSettings, why);
        if (!text) {
            report.problems.push_back(file + ": " + why);
            installed.insert(stem);
            continue;
        }
        HackSettingsResult read = ReadHackSettings(*text);
        if (read.defect != HackSettingsDefect::None) {
            report.problems.push_back(file + ", byte " + std::to_string(read.offset) + ": " +
                                      HackSettingsDefectText(read.defect));
            if (IsExecutableFile(programs + "/" + stem)) {
                installed.insert(stem);
            }
            continue;
        }
        const HackSettings& hack = read.settings;
        const std::string program = programs + "/" + hack.name;
        if (!IsExecutableFile(program)) {
            continue; // settings without their program: not installed
        }
        if (IsKadenzoItself(program)) {
            continue; // Kadenzo's own entry in XScreenSaver's list is no companion of itself
        }
        installed.insert(hack.name);
        const std::string fileName = Lower(hack.name) + ".scr";
        std::string target = windowsFolder + "/" + fileName;
        if (auto there = present.find(fileName); there != present.end()) {
            target = windowsFolder + "/" + there->second;
            std::optional<ProgramFile> fields = ReadSaverFileFields(target);
            if (!fields || fields->hackName.empty()) {
                report.problems.push_back(there->second +
                                          " is not one made for a hack: it stays as it is");
                continue;
            }
            if (fields->hackName != hack.name) {
                report.problems.push_back(there->second + " was made for the hack " +
                                          fields->hackName + ": it stays as it is");
                continue;
            }
        }
        BringUpToDate(target, SaverFileFor(hack, program), file, report);
    }

    // Files made for a hack that is no longer installed.
    for (const auto& [lower, name] : present) {
        const std::string path = windowsFolder + "/" + name;
        std::optional<ProgramFile> fields = ReadSaverFileFields(path);
        if (!fields || fields->hackName.empty() || installed.count(fields->hackName) != 0) {
            continue;
        }
        if (::unlink(path.c_str()) != 0) {
            report.problems.push_back("cannot remove " + path + ": " + std::strerror(errno));
            continue;
        }
        report.removed.push_back(name);
    }
    // The files themselves can be made again from the hacks; the folder's names are synced once.
    if (!report.written.empty() || !report.removed.empty()) {
        SyncFolder(windowsFolder);
    }
    return report;
}

HackSaverReport SyncInstalledHackSavers(const std::string& programsFolder) {
    char windows[260];
    UINT length = GetWindowsDirectory(windows, sizeof windows);
    std::optional<std::string> folder =
        length > 0 && length < sizeof windows ? DosToHostPath(windows) : std::nullopt;
    if (!folder) {
        HackSaverReport report;
        report.problems.push_back("the root has no Windows directory");
        return report;
    }
    return SyncHackSavers(*folder, InstalledHackFolders(), programsFolder);
}

} // namespace win16
