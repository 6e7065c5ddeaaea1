// The steps of Kadenzo's installation into a Windows root, one function each.
#include "install/root_install.h"

#include "k3/control_ini.h"
#include "kernel/host.h"
#include "kernel/kernel.h"
#include "kernel/output_file.h"
#include "savers/hack_savers.h"
#include "scrnsave/idle_keys.h"

#include <algorithm>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace install {
namespace {

constexpr int LongestValue = 1024; // longer than any DOS path or setting the root holds

// A key's value, or nullopt when the file holds no such key: two different defaults tell a
// missing key from one whose value happens to equal a default.
std::optional<std::string> ReadKey(const char* file, const char* section, const char* key) {
    char first[LongestValue];
    char second[LongestValue];
    GetPrivateProfileString(section, key, "\x01missing-a", first, sizeof first, file);
    GetPrivateProfileString(section, key, "\x01missing-b", second, sizeof second, file);
    if (std::strcmp(first, second) != 0) {
        return std::nullopt;
    }
    return std::string(first);
}

void Fail(Report& report, const char* step, const std::string& why) {
    report.failed.push_back(std::string(step) + ": " + why);
}

// Writes the key unless keep() says the value there is a choice to keep.
template <typename Keep>
void SetUnlessChosen(Report& report, const char* step, const char* file, const char* section,
                     const char* key, const char* value, Keep keep) {
    std::optional<std::string> stored = ReadKey(file, section, key);
    if (keep(stored)) {
        report.done.push_back(std::string(key) + " stays " +
                              (stored->empty() ? "(none)" : *stored) + " (a choice made before)");
        return;
    }
    win16::ClearProfileWriteFailure();
    if (!WritePrivateProfileString(section, key, value, file)) {
        std::string why = win16::ProfileWriteFailure();
        Fail(report, step,
             "cannot set " + std::string(key) + " of " + file + ": " +
                 (why.empty() ? std::string("the file cannot hold it") : why));
        return;
    }
    report.done.push_back(std::string(key) + " of " + file + " is " + value);
}

bool Present(const std::optional<std::string>& stored) {
    return stored.has_value();
}

std::optional<std::string> HostPath(const std::string& dosPath) {
    return win16::DosToHostPath(dosPath.c_str());
}

// The product folder that CONTROL.INI names (KadenzoPath on drive C:), made where missing.
std::optional<std::string> ProductFolder(Report& report, const char* step) {
    std::string folder =
        ReadKey(control_ini::File, control_ini::Section, control_ini::ProductFolderKey)
            .value_or(control_ini::DefaultProductFolder);
    std::optional<std::string> host = HostPath("C:" + folder);
    std::error_code error;
    if (host) {
        fs::create_directories(*host, error);
    }
    if (!host || error) {
        Fail(report, step,
             "cannot make the product folder C:" + folder +
                 (error ? ": " + error.message() : std::string()));
        return std::nullopt;
    }
    return host;
}

// Our own saver files and every installed XScreenSaver hack as a companion, by the one sync that
// setup also runs each time it opens: only files with our mark are replaced or removed.
void SaverFiles(const Installation& from, Report& report) {
    win16::HackSaverReport files = win16::SyncInstalledHackSavers(from.programs);
    for (const win16::OwnSaverFile& own : win16::OwnSaverFiles()) {
        std::string name = own.file;
        auto listed = [&](const std::vector<std::string>& names) {
            return std::find(names.begin(), names.end(), name) != names.end();
        };
        if (listed(files.written) || listed(files.unchanged)) {
            report.done.push_back("C:\\WINDOWS\\" + name + " runs " + from.programs + "/" +
                                  own.program);
        }
    }
    std::size_t hacks = files.written.size();
    for (const win16::OwnSaverFile& own : win16::OwnSaverFiles()) {
        hacks -= std::count(files.written.begin(), files.written.end(), own.file);
    }
    if (hacks > 0) {
        report.done.push_back(std::to_string(hacks) + " XScreenSaver hacks are companions");
    }
    for (const std::string& problem : files.problems) {
        // A hack with a broken settings file, or a saver file of the user's own in the way of
        // ours, is that file's loss, not the root's.
        report.done.push_back("left out: " + problem);
    }
}

// What a start killed while copying left beside its target: "NAME.new-PID" of a process that is
// gone. The steps run under the root's lock, so no live start is writing one of another's.
void RemoveLeftCopies(const fs::path& folder) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        const std::size_t mark = name.rfind(".new-");
        if (mark == std::string::npos || mark + 5 == name.size() ||
            name.find_first_not_of("0123456789", mark + 5) != std::string::npos) {
            continue;
        }
        const long pid = std::strtol(name.c_str() + mark + 5, nullptr, 10);
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            std::error_code ignored;
            fs::remove(entry.path(), ignored);
        }
    }
}

// A link, so that a later install of the driver is taken at once. A real file of that name is
// a driver the user put there, and stays; so does a link that works when the installed driver is
// missing, since a link to nothing would silence the saver. The link is made beside and renamed
// into place, so that no moment and no interrupted start leaves the product folder without it.
void DriverLink(const Installation& from, Report& report) {
    std::optional<std::string> product = ProductFolder(report, "driver");
    if (!product) {
        return;
    }
    RemoveLeftCopies(*product);
    fs::path link = fs::path(*product) / "K3_MULTI.DLL";
    std::error_code error;
    fs::file_status status = fs::symlink_status(link, error);
    if (fs::exists(status) && !fs::is_symlink(status)) {
        report.done.push_back(link.string() + " stays (a driver put there before)");
        return;
    }
    if (fs::is_symlink(status) && fs::read_symlink(link, error) == fs::path(from.driver)) {
        return;
    }
    if (!fs::is_regular_file(from.driver, error)) {
        if (fs::is_symlink(status) && fs::is_regular_file(link, error)) {
            report.done.push_back(link.string() + " stays (the installed driver " + from.driver +
                                  " is missing)");
        } else {
            Fail(report, "driver", "the installed driver " + from.driver + " is missing");
        }
        return;
    }
    const fs::path fresh = link.string() + ".new-" + std::to_string(::getpid());
    fs::remove(fresh, error);
    fs::create_symlink(from.driver, fresh, error);
    if (!error) {
        fs::rename(fresh, link, error);
    }
    if (error) {
        const std::string why = error.message();
        fs::remove(fresh, error);
        Fail(report, "driver", "cannot link " + link.string() + ": " + why);
        return;
    }
    report.done.push_back(link.string() + " links to " + from.driver);
}

// The copy is made beside and linked into place, so that a start killed halfway never leaves a
// cut song under the name (which every later start would keep as the user's own), and a file that
// came to the name meanwhile is not replaced.
void CopyWhole(const fs::path& from, const fs::path& to, std::error_code& error) {
    const fs::path fresh = to.string() + ".new-" + std::to_string(::getpid());
    fs::remove(fresh, error);
    fs::copy_file(from, fresh, error);
    if (!error && ::link(fresh.c_str(), to.c_str()) != 0) {
        error = std::error_code(errno, std::generic_category());
    }
    std::error_code ignored;
    fs::remove(fresh, ignored);
}

// A song of the same name in the product folder may be the user's own, so it stays.
void DemoSongs(const Installation& from, Report& report) {
    std::optional<std::string> product = ProductFolder(report, "demo songs");
    if (!product) {
        return;
    }
    RemoveLeftCopies(*product);
    std::error_code error;
    fs::directory_iterator songs(from.songs, error);
    if (error) {
        Fail(report, "demo songs", "cannot read " + from.songs + ": " + error.message());
        return;
    }
    for (const fs::directory_entry& song : songs) {
        std::error_code typeError;
        if (!song.is_regular_file(typeError)) {
            continue;
        }
        fs::path target = fs::path(*product) / song.path().filename();
        std::error_code copyError;
        if (fs::symlink_status(target, copyError).type() != fs::file_type::not_found) {
            continue;
        }
        CopyWhole(song.path(), target, copyError);
        if (copyError) {
            Fail(report, "demo songs",
                 "cannot copy " + song.path().string() + ": " + copyError.message());
        } else {
            report.done.push_back("copied the demo song " + song.path().filename().string());
        }
    }
}

constexpr const char* DriverSettings =
    "; The music driver's settings. Output is synth (live audio, or a WAV file when there is no\r\n"
    "; sound device), wave-file, midi-file or null; see kadenzo-saver(1) for the other keys.\r\n"
    "[Kadenzo]\r\n"
    "MIDIDLL=K3_MULTI.DLL\r\n"
    "\r\n"
    "[Driver]\r\n"
    "Output=synth\r\n"
    "SoundFont=/usr/share/sounds/sf2/default-GM.sf2\r\n";

// Only when there is none: every key of K3.INI may have been chosen.
void DriverSettingsFile(const Installation&, Report& report) {
    std::optional<std::string> product = ProductFolder(report, "driver settings");
    if (!product) {
        return;
    }
    fs::path file = fs::path(*product) / "K3.INI";
    std::error_code error;
    if (fs::symlink_status(file, error).type() != fs::file_type::not_found) {
        return;
    }
    std::string why;
    if (!win16::WriteWholeFile(
            file.string(),
            {reinterpret_cast<const uint8_t*>(DriverSettings), std::strlen(DriverSettings)}, why)) {
        Fail(report, "driver settings", why);
        return;
    }
    report.done.push_back("wrote " + file.string());
}

// SONG counts as chosen unless it is missing, empty or "X" (nothing chosen); SCREEN as soon as
// it is there, since an empty SCREEN is the choice of no companion.
void SongAndCompanion(const Installation&, Report& report) {
    const char* step = "song and companion";
    SetUnlessChosen(report, step, control_ini::File, control_ini::Section, control_ini::SongKey,
                    DemoSong, [](const std::optional<std::string>& stored) {
                        return stored && !stored->empty() && *stored != "X" && *stored != "x";
                    });
    SetUnlessChosen(report, step, control_ini::File, control_ini::Section,
                    control_ini::CompanionKey, DemoCompanion, Present);
    SetUnlessChosen(report, step, control_ini::File, control_ini::Section,
                    control_ini::ProductFolderKey, control_ini::DefaultProductFolder, Present);
}

// What the idle timer reads, as Windows kept it.
void IdleSaver(const Installation&, Report& report) {
    const char* step = "idle saver";
    auto set = [&](const win16::IdleKey& key, const std::string& value) {
        SetUnlessChosen(report, step, key.file, key.section, key.name, value.c_str(), Present);
    };
    set(win16::ScreenSaveActiveKey, win16::DefaultScreenSaveActive ? "1" : "0");
    set(win16::ScreenSaveTimeOutKey, std::to_string(win16::DefaultScreenSaveTimeOut));
    set(win16::ScreenSaverKey, win16::DefaultScreenSaver);
}

} // namespace

const std::vector<RootStep>& RootSteps() {
    // KadenzoPath is set before the product folder's steps look it up only where it was
    // missing, so the product folder is the default one or the user's own.
    static const std::vector<RootStep> steps = {
        {"saver files", SaverFiles},
        {"song and companion", SongAndCompanion},
        {"driver", DriverLink},
        {"demo songs", DemoSongs},
        {"driver settings", DriverSettingsFile},
        {"idle saver", IdleSaver},
    };
    return steps;
}

Report PrepareRoot(const Installation& from) {
    Report report;
    for (const RootStep& step : RootSteps()) {
        step.run(from, report);
    }
    return report;
}

} // namespace install
