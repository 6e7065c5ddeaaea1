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
constexpr int LargestValueSize = 16 << 20;

std::string ReadValue(const std::string& iniDos, const char* key) {
    std::string value;
    for (int size = FirstValueSize;; size *= 2) {
        value.assign(static_cast<std::size_t>(size), '\0');
        const int length = GetPrivateProfileString(k3_ini::DriverSection, key, "", value.data(),
                                                   size, iniDos.c_str());
        // A value cut to fit comes back with size - 1 characters.
        if (length < size - 1 || size >= LargestValueSize) {
            value.resize(static_cast<std::size_t>(length));
            return value;
        }
    }
}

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
    if (own.empty() || !std::filesystem::is_regular_file(ini)) {
        return std::nullopt;
    }
    return FoundIni{own, win16::HostToDosPath(ini)};
}

// How one key's value changes the settings: nullptr when it is taken, else the words that say
// why it is refused, after which the setting keeps what it had.
using ApplyValue = const char* (*)(const std::string& value, DriverSettings& settings);

const char* ApplyOutput(const std::string& value, DriverSettings& settings) {
    return ParseOutputKind(value, settings.output) ? nullptr
                                                   : "is none of synth, wave-file, midi-file, null";
}

const char* ApplyPath(const std::string& value, std::string& target) {
    const std::string host = HostPathOf(value);
    if (host.empty()) {
        return "names no reachable place";
    }
    target = host;
    return nullptr;
}

const char* ApplyGain(const std::string& value, DriverSettings& settings) {
    char* end = nullptr;
    const double gain = std::strtod(value.c_str(), &end);
    // FluidSynth takes gains from 0 to 10.
    if (end == value.c_str() || *end != '\0' || !(gain >= 0.0 && gain <= 10.0)) {
        return "is no number from 0 to 10";
    }
    settings.gain = gain;
    return nullptr;
}

const char* ApplyOnOff(const std::string& value, bool& target) {
    if (strcasecmp(value.c_str(), "on") == 0 || value == "1") {
        target = true;
    } else if (strcasecmp(value.c_str(), "off") == 0 || value == "0") {
        target = false;
    } else {
        return "is neither on nor off";
    }
    return nullptr;
}

const char* ApplyNoteFeed(const std::string& value, DriverSettings& settings) {
    return ApplyOnOff(value, settings.noteFeed);
}

const char* ApplyPlayOverOthers(const std::string& value, DriverSettings& settings) {
    if (value != "0" && value != "1") {
        return "is neither 0 nor 1";
    }
    settings.otherSound = value == "1" ? OtherSound::PlayOver : OtherSound::Yield;
    return nullptr;
}

const char* ApplyVisualOffset(const std::string& value, DriverSettings& settings) {
    // Two seconds is more than any sound system delays; past it a value is a mistake.
    constexpr long MostMs = 2000;
    char* end = nullptr;
    const long ms = std::strtol(value.c_str(), &end, 10);
    if (end == value.c_str() || *end != '\0' || ms < 0 || ms > MostMs) {
        return "is no whole number of milliseconds from 0 to 2000";
    }
    settings.visualOffsetMs = static_cast<int>(ms);
    return nullptr;
}

const char* ApplyMusicMinutes(const std::string& value, DriverSettings& settings) {
    unsigned minutes = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), minutes);
    if (error != std::errc() || end != value.data() + value.size() || minutes > MostMusicMinutes) {
        return "is no whole number of minutes from 0 to 1440";
    }
    settings.limits.musicMinutes = minutes;
    return nullptr;
}

const char* ApplyQuietHours(const std::string& value, DriverSettings& settings) {
    // The defect's words live as long as the settings are read.
    static thread_local std::string defect;
    return ParseQuietHours(value, settings.limits.quietHours, defect) ? nullptr : defect.c_str();
}

// What the setting holds, as the line about a refused value says it is kept.
std::string Shown(DriverKeyId id, const DriverSettings& settings) {
    switch (id) {
    case DriverKeyId::Output:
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
        break;
    }
    return settings.audioDriver;
}

struct KeyReader {
    DriverKeyId id;
    ApplyValue apply;
};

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
     [](const std::string& value, DriverSettings& settings) -> const char* {
         settings.audioDriver = value;
         return nullptr;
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
     [](const std::string& value, DriverSettings& settings) -> const char* {
         if (strcasecmp(value.c_str(), "play") != 0 && strcasecmp(value.c_str(), "silent") != 0) {
             return "is neither play nor silent";
         }
         settings.silentWhileMonitorOff = strcasecmp(value.c_str(), "silent") == 0;
         return nullptr;
     }},
};
static_assert(std::size(KeyReaders) == std::size(k3_ini::DriverKeys));

} // namespace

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
        std::sort(fonts.begin(), fonts.end());
        if (!fonts.empty()) {
            return fonts.front().string();
        }
        error.clear();
    }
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

std::string HostPathOf(const std::string& value) {
    if (value.empty() || value[0] == '/') {
        return value;
    }
    return win16::DosToHostPath(value.c_str()).value_or(std::string());
}

DriverSettings ReadDriverSettings() {
    DriverSettings settings;
    std::optional<FoundIni> found = IniOfProgram();
    if (!found) {
        found = IniBesideLibrary();
    }
    const std::string defaultFolder = found ? found->hostFolder : LibraryFolder();
    settings.waveFile = defaultFolder + "/" + DefaultWaveFileName;
    settings.midiFile = defaultFolder + "/" + DefaultMidiFileName;
    if (!found) {
        return settings;
    }
    settings.iniFile = found->hostFolder + "/" + k3_ini::File;
    for (const KeyReader& reader : KeyReaders) {
        const char* key = k3_ini::Key(reader.id).name;
        const std::string value = ReadValue(found->profilePath, key);
        if (value.empty()) {
            continue;
        }
        if (const char* refused = reader.apply(value, settings)) {
            SayProblem("K3_MULTI: %s: %s=%s %s; using %s\n", settings.iniFile.c_str(), key,
                       value.c_str(), refused, Shown(reader.id, settings).c_str());
        }
    }
    return settings;
}

} // namespace k3
