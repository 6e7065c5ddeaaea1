/*
 * Builds the driver's settings in layers: the defaults of the key table, then the places found on
 * this machine (a sound font, the folder for output files), then what K3.INI says.
 * ReadDriverSettings runs the layers in that order, and a later one writes over an earlier one.
 * Table defaults and values from the file pass through the same KeyReaders row, so one function
 * per key judges both. A refused value is reported along with what is used instead, and reading
 * goes on with the next key.
 */
#include "settings.h"
#include "problem_lines.h"

#include "k3/control_ini.h"
#include "k3/driver_keys.h"
#include "k3/k3_ini.h"
#include "kernel/host.h"
#include "win16.h"

#include <dlfcn.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <strings.h>
#include <system_error>
#include <vector>

namespace k3 {

namespace {

using k3_ini::DriverKeyId;
// Our own values (host paths) may be longer than the program's 90 characters: a value is read
// into a bigger buffer until it fits, up to what a profile file may hold at all.
constexpr int FirstValueSize = 512;
// The first size doubled fifteen times, 512 * 32768 = 16777216, so the doubling in ReadValue lands
// on this limit exactly.
constexpr int LargestValueSize = 16 << 20;

// A missing key and an empty one both come back as an empty string, because the default handed to
// the profile call is empty.
std::string ReadValue(const std::string& iniDos, const char* key) {
    std::string value;
    for (int size = FirstValueSize;; size *= 2) {
        value.assign(static_cast<std::size_t>(size), '\0');
        // A value of 511 characters fills the first buffer just as a cut one does, so it is read
        // once more at 1024 and accepted there, 511 being less than 1023. At the largest size the
        // answer is taken as it is, which ends the loop.
        const int length = GetPrivateProfileString(k3_ini::DriverSection, key, "", value.data(),
                                                   size, iniDos.c_str());
        // A value cut to fit comes back with size - 1 characters.
        if (length < size - 1 || size >= LargestValueSize) {
            // Drops the terminator and the zero padding, which would otherwise count as part of
            // the string.
            value.resize(static_cast<std::size_t>(length));
            return value;
        }
    }
}

// Asks the dynamic linker which loaded object holds ReadDriverSettings, a function of this very
// library, so the answer is the library's place and not that of the program that loaded it. Empty
// when the linker can't tell.
std::string LibraryFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ReadDriverSettings), &info) == 0 ||
        info.dli_fname == nullptr) {
        return {};
    }
    return std::filesystem::path(info.dli_fname).parent_path().string();
}

// Where K3.INI was found: its folder as a host path, and the file as the profile calls are given
// it.
struct FoundIni {
    std::string hostFolder;
    std::string profilePath;
};

// K3.INI in the product folder as the program finds it; nothing when it is not there.
std::optional<FoundIni> IniOfProgram() {
    char folder[control_ini::SettingSize];
    GetPrivateProfileString(control_ini::Section, control_ini::ProductFolderKey,
                            control_ini::DefaultProductFolder, folder, sizeof(folder),
                            control_ini::File);
    // The two parts are joined with no separator between them, so the folder has to end in its
    // own.
    const std::string ini = std::string(folder) + k3_ini::File;
    const std::optional<std::string> host = win16::DosToHostPath(ini.c_str());
    if (host && std::filesystem::is_regular_file(*host)) {
        return FoundIni{std::filesystem::path(*host).parent_path().string(), ini};
    }
    return std::nullopt;
}

// K3.INI beside the driver library itself, which the profile calls reach by its host path's
// place on the drive map.
std::optional<FoundIni> IniBesideLibrary() {
    const std::string own = LibraryFolder();
    const std::string ini = own + "/" + k3_ini::File;
    // With an empty folder the path built above would name a file in the root directory, so that
    // case is turned away before the disk is asked.
    if (own.empty() || !std::filesystem::is_regular_file(ini)) {
        return std::nullopt;
    }
    return FoundIni{own, win16::HostToDosPath(ini)};
}

// How one key's value changes the settings: empty when it is taken, else the words that say why
// it is refused, after which the setting keeps what it had.
using ApplyValue = std::string (*)(const std::string& value, DriverSettings& settings);

// ParseOutputKind writes its target only on a match, so a refused word leaves the output kind
// alone.
std::string ApplyOutput(const std::string& value, DriverSettings& settings) {
    return ParseOutputKind(value, settings.output) ? ""
                                                   : "is none of synth, wave-file, midi-file, null";
}

// HostPathOf answers with an empty string for a path it can't place. The target is written only
// after that check, which keeps the earlier path on a refusal.
std::string ApplyPath(const std::string& value, std::string& target) {
    const std::string host = HostPathOf(value);
    if (host.empty()) {
        return "names no reachable place";
    }
    target = host;
    return {};
}

// A number's row says what it may be as "a number from ...", which its refusal turns round.
constexpr bool NumbersSayWhatTheyAre() {
    for (const k3_ini::DriverKey& key : k3_ini::DriverKeys) {
        if (key.range.most > key.range.least && (key.values[0] != 'a' || key.values[1] != ' ')) {
            return false;
        }
    }
    return true;
}
static_assert(NumbersSayWhatTheyAre());

// Skips the leading "a " of the row's text: "a number from ..." becomes "is no number from ...".
std::string NoNumber(DriverKeyId id) {
    return std::string("is no ") + (k3_ini::Key(id).values + 2);
}

// Both ends belong to the range. NaN, which strtod accepts as text, fails both comparisons and is
// refused.
bool InRange(double number, DriverKeyId id) {
    const k3_ini::Range range = k3_ini::Key(id).range;
    return number >= range.least && number <= range.most;
}

std::string ApplyGain(const std::string& value, DriverSettings& settings) {
    char* end = nullptr;
    const double gain = std::strtod(value.c_str(), &end);
    // The first test catches text with no number in it, the second anything left behind the
    // number, as in "0.5x".
    if (end == value.c_str() || *end != '\0' || !InRange(gain, DriverKeyId::Gain)) {
        return NoNumber(DriverKeyId::Gain);
    }
    settings.gain = gain;
    return {};
}

std::string ApplyOnOff(const std::string& value, bool& target) {
    if (strcasecmp(value.c_str(), "on") == 0 || value == "1") {
        target = true;
    } else if (strcasecmp(value.c_str(), "off") == 0 || value == "0") {
        target = false;
    } else {
        return "is neither on nor off";
    }
    return {};
}

std::string ApplyNoteFeed(const std::string& value, DriverSettings& settings) {
    return ApplyOnOff(value, settings.noteFeed);
}

std::string ApplyPlayOverOthers(const std::string& value, DriverSettings& settings) {
    // Stricter than ApplyOnOff: the words on and off are refused here.
    if (value != "0" && value != "1") {
        return "is neither 0 nor 1";
    }
    settings.otherSound = value == "1" ? OtherSound::PlayOver : OtherSound::Yield;
    return {};
}

std::string ApplyVisualOffset(const std::string& value, DriverSettings& settings) {
    char* end = nullptr;
    const long ms = std::strtol(value.c_str(), &end, 10);
    // On overflow strtol gives the largest or smallest long, so the range is checked on the long,
    // before the narrowing to int below.
    if (end == value.c_str() || *end != '\0' ||
        !InRange(static_cast<double>(ms), DriverKeyId::VisualOffset)) {
        return NoNumber(DriverKeyId::VisualOffset);
    }
    settings.visualOffsetMs = static_cast<int>(ms);
    return {};
}

std::string ApplyMusicMinutes(const std::string& value, DriverSettings& settings) {
    unsigned minutes = 0;
    // Unlike strtoul, from_chars takes no minus sign for an unsigned target, so "-1" is refused
    // rather than wrapped to a huge number. It takes no leading blanks either, and reports
    // overflow as an error.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), minutes);
    if (error != std::errc() || end != value.data() + value.size() ||
        !InRange(minutes, DriverKeyId::MusicMinutes)) {
        return NoNumber(DriverKeyId::MusicMinutes);
    }
    settings.limits.musicMinutes = minutes;
    return {};
}

std::string ApplyQuietHours(const std::string& value, DriverSettings& settings) {
    std::string defect;
    // An empty answer means the value was taken, so ParseQuietHours has to put words into the
    // defect whenever it returns false.
    return ParseQuietHours(value, settings.limits.quietHours, defect) ? "" : defect;
}

// What the setting holds, as the line about a refused value says it is kept.
std::string Shown(DriverKeyId id, const DriverSettings& settings) {
    switch (id) {
    case DriverKeyId::Output:
        // A fixed word, not read from the settings, so it has to follow the default in the key
        // table if that changes.
        return "synth";
    case DriverKeyId::SoundFont:
        return settings.soundFont;
    case DriverKeyId::WaveFile:
        return settings.waveFile;
    case DriverKeyId::MidiFile:
        return settings.midiFile;
    case DriverKeyId::Gain: {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", settings.gain);
        return text;
    }
    case DriverKeyId::NoteFeed:
        return settings.noteFeed ? "on" : "off";
    case DriverKeyId::PlayOverOthers:
        return settings.otherSound == OtherSound::PlayOver ? "1" : "0";
    case DriverKeyId::VisualOffset:
        return std::to_string(settings.visualOffsetMs);
    case DriverKeyId::MatchLoudness:
        return settings.matchLoudness ? "on" : "off";
    case DriverKeyId::MusicMinutes:
        return std::to_string(settings.limits.musicMinutes);
    case DriverKeyId::QuietHours:
        return QuietHoursText(settings.limits.quietHours);
    case DriverKeyId::MusicWhileMonitorOff:
        return settings.silentWhileMonitorOff ? "silent" : "play";
    case DriverKeyId::AudioDriver:
        // Leaves the switch for the return at the end, which gives the function a result on every
        // path. With no default label, a compiler that checks enum switches can point out a new
        // key left out here.
        break;
    }
    return settings.audioDriver;
}

struct KeyReader {
    DriverKeyId id;
    ApplyValue apply;
};

// Lambdas without captures convert to the plain function pointer of ApplyValue only if they return
// std::string exactly, hence the explicit std::string() and the written return type in some rows.
constexpr KeyReader KeyReaders[] = {
    {DriverKeyId::Output, ApplyOutput},
    {DriverKeyId::SoundFont,
     [](const std::string& value, DriverSettings& settings) {
         return ApplyPath(value, settings.soundFont);
     }},
    {DriverKeyId::WaveFile,
     [](const std::string& value, DriverSettings& settings) {
         return ApplyPath(value, settings.waveFile);
     }},
    {DriverKeyId::MidiFile,
     [](const std::string& value, DriverSettings& settings) {
         return ApplyPath(value, settings.midiFile);
     }},
    {DriverKeyId::AudioDriver,
     [](const std::string& value, DriverSettings& settings) {
         settings.audioDriver = value;
         return std::string();
     }},
    {DriverKeyId::Gain, ApplyGain},
    {DriverKeyId::NoteFeed, ApplyNoteFeed},
    {DriverKeyId::PlayOverOthers, ApplyPlayOverOthers},
    {DriverKeyId::VisualOffset, ApplyVisualOffset},
    {DriverKeyId::MatchLoudness,
     [](const std::string& value, DriverSettings& settings) {
         return ApplyOnOff(value, settings.matchLoudness);
     }},
    {DriverKeyId::MusicMinutes, ApplyMusicMinutes},
    {DriverKeyId::QuietHours, ApplyQuietHours},
    {DriverKeyId::MusicWhileMonitorOff,
     [](const std::string& value, DriverSettings& settings) -> std::string {
         if (strcasecmp(value.c_str(), "play") != 0 && strcasecmp(value.c_str(), "silent") != 0) {
             return "is neither play nor silent";
         }
         settings.silentWhileMonitorOff = strcasecmp(value.c_str(), "silent") == 0;
         return {};
     }},
};
// Compares the counts only: a new key in the table stops the build until a row is added above, but
// a row entered twice could hide a missing one.
static_assert(std::size(KeyReaders) == std::size(k3_ini::DriverKeys));

} // namespace

// Tries the two default names first, then the alphabetically first font of the .sf2 folder, then
// that of the .sf3 folder. Either folder may hold any of the three font types.
std::string InstalledSoundFont(const std::string& sf2Folder, const std::string& sf3Folder) {
    namespace fs = std::filesystem;
    const fs::path first = fs::path(sf2Folder) / "default-GM.sf2";
    const fs::path second = fs::path(sf3Folder) / "default-GM.sf3";
    std::error_code error;
    for (const fs::path& path : {first, second}) {
        if (fs::is_regular_file(path, error)) {
            return path.string();
        }
    }
    for (const std::string& folder : {sf2Folder, sf3Folder}) {
        std::vector<fs::path> fonts;
        // A folder that is absent or can't be read sets the error instead of throwing, and the
        // loop doesn't run. An error midway ends the walk but keeps the fonts gathered so far.
        for (fs::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            const std::string extension = it->path().extension().string();
            std::error_code broken; // a dangling link is passed by, not the end of the folder
            if (it->is_regular_file(broken) && (strcasecmp(extension.c_str(), ".sf2") == 0 ||
                                                strcasecmp(extension.c_str(), ".sf3") == 0 ||
                                                strcasecmp(extension.c_str(), ".dls") == 0)) {
                fonts.push_back(it->path());
            }
        }
        // Directories are listed in no particular order, so sorting makes the choice the same on
        // each run.
        std::sort(fonts.begin(), fonts.end());
        if (!fonts.empty()) {
            return fonts.front().string();
        }
        error.clear();
    }
    // With no font found, the answer is still a path, though no regular file was seen there.
    return first.string();
}

bool ParseOutputKind(const std::string& text, OutputKind& kind) {
    static const struct {
        const char* name;
        OutputKind kind;
    } names[] = {{k3_ini::SynthOutput, OutputKind::Synth},
                 {k3_ini::WaveFileOutput, OutputKind::WaveFile},
                 {k3_ini::MidiFileOutput, OutputKind::MidiFile},
                 {k3_ini::NullOutput, OutputKind::Null}};
    for (const auto& n : names) {
        if (strcasecmp(text.c_str(), n.name) == 0) {
            kind = n.kind;
            return true;
        }
    }
    return false;
}

// A leading slash marks a host path, which passes unchanged; other text is taken as a DOS path.
// Empty comes back for an empty value and for a DOS path with no host place.
std::string HostPathOf(const std::string& value) {
    if (value.empty() || value[0] == '/') {
        return value;
    }
    return win16::DosToHostPath(value.c_str()).value_or(std::string());
}

DriverSettings ReadDriverSettings() {
    // Each key begins at its row's default, read as a value of K3.INI would be.
    DriverSettings settings;
    for (const KeyReader& reader : KeyReaders) {
        const k3_ini::DriverKey& key = k3_ini::Key(reader.id);
        // Rows with another kind of default are passed over here.
        if (key.defaultIs == k3_ini::DefaultIs::Value) {
            // Never said unless a row is mistyped; then every check that hears nothing fails.
            if (const std::string refused = reader.apply(key.byDefault, settings);
                !refused.empty()) {
                SayProblem("K3_MULTI: the default %s=%s %s\n", key.name, key.byDefault,
                           refused.c_str());
            }
        }
    }
    settings.soundFont = InstalledSoundFont();
    std::optional<FoundIni> found = IniOfProgram();
    if (!found) {
        found = IniBesideLibrary();
    }
    const std::string defaultFolder = found ? found->hostFolder : LibraryFolder();
    // Set before the file is read, so that the file's own keys can replace both paths.
    settings.waveFile = defaultFolder + "/" + DefaultWaveFileName;
    settings.midiFile = defaultFolder + "/" + DefaultMidiFileName;
    if (!found) {
        return settings;
    }
    settings.iniFile = found->hostFolder + "/" + k3_ini::File;
    for (const KeyReader& reader : KeyReaders) {
        const char* key = k3_ini::Key(reader.id).name;
        const std::string value = ReadValue(found->profilePath, key);
        // A key left blank counts as not given, so the default stands and no complaint is made.
        if (value.empty()) {
            continue;
        }
        // Shown runs after the refusal, so it names the value that stayed in force.
        if (const std::string refused = reader.apply(value, settings); !refused.empty()) {
            SayProblem("K3_MULTI: %s: %s=%s %s; using %s\n", settings.iniFile.c_str(), key,
                       value.c_str(), refused.c_str(), Shown(reader.id, settings).c_str());
        }
    }
    return settings;
}

} // namespace k3
