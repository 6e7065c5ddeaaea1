#include "settings.h"
#include "problem_lines.h"

#include "k3/control_ini.h"
#include "k3/k3_ini.h"
#include "kernel/host.h"
#include "win16.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <strings.h>
#include <system_error>
#include <vector>

namespace k3 {

namespace {

constexpr const char* Section = "Driver";
// Our own values (host paths) may be longer than the program's 90 characters: a value is read
// into a bigger buffer until it fits, up to what a profile file may hold at all.
constexpr int FirstValueSize = 512;
constexpr int LargestValueSize = 16 << 20;

std::string ReadValue(const std::string& iniDos, const char* key) {
    std::string value;
    for (int size = FirstValueSize;; size *= 2) {
        value.assign(static_cast<std::size_t>(size), '\0');
        const int length =
            GetPrivateProfileString(Section, key, "", value.data(), size, iniDos.c_str());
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

// The product folder as the program finds it, as a host path; empty when it maps nowhere.
std::string ProductFolderOfProgram() {
    char folder[control_ini::SettingSize];
    GetPrivateProfileString(control_ini::Section, control_ini::ProductFolderKey,
                            control_ini::DefaultProductFolder, folder, sizeof(folder),
                            control_ini::File);
    const std::string ini = std::string(folder) + k3_ini::File;
    const std::optional<std::string> host = win16::DosToHostPath(ini.c_str());
    if (host && std::filesystem::is_regular_file(*host)) {
        return std::filesystem::path(*host).parent_path().string();
    }
    return {};
}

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
    } names[] = {{"synth", OutputKind::Synth},
                 {"wave-file", OutputKind::WaveFile},
                 {"midi-file", OutputKind::MidiFile},
                 {"null", OutputKind::Null}};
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
    std::string folder = ProductFolderOfProgram();
    if (folder.empty()) {
        const std::string own = LibraryFolder();
        if (!own.empty() && std::filesystem::is_regular_file(own + "/K3.INI")) {
            folder = own;
        }
    }
    const std::string defaultFolder = folder.empty() ? LibraryFolder() : folder;
    settings.waveFile = defaultFolder + "/" + DefaultWaveFileName;
    settings.midiFile = defaultFolder + "/" + DefaultMidiFileName;
    if (folder.empty()) {
        return settings;
    }
    settings.iniFile = folder + "/K3.INI";
    const std::string iniDos = win16::HostToDosPath(settings.iniFile);

    if (const std::string output = ReadValue(iniDos, "Output"); !output.empty()) {
        if (!ParseOutputKind(output, settings.output)) {
            SayProblem("K3_MULTI: %s: Output=%s is none of synth, wave-file, midi-file, null; "
                       "using synth\n",
                       settings.iniFile.c_str(), output.c_str());
        }
    }
    struct PathKey {
        const char* key;
        std::string* target;
    };
    for (const PathKey& p :
         {PathKey{"SoundFont", &settings.soundFont}, PathKey{"WaveFile", &settings.waveFile},
          PathKey{"MidiFile", &settings.midiFile}}) {
        const std::string value = ReadValue(iniDos, p.key);
        if (value.empty()) {
            continue;
        }
        const std::string host = HostPathOf(value);
        if (host.empty()) {
            SayProblem("K3_MULTI: %s: %s=%s names no reachable place; using %s\n",
                       settings.iniFile.c_str(), p.key, value.c_str(), p.target->c_str());
        } else {
            *p.target = host;
        }
    }
    settings.audioDriver = ReadValue(iniDos, "AudioDriver");
    if (const std::string gain = ReadValue(iniDos, "Gain"); !gain.empty()) {
        char* end = nullptr;
        const double value = std::strtod(gain.c_str(), &end);
        // FluidSynth takes gains from 0 to 10.
        if (end == gain.c_str() || *end != '\0' || !(value >= 0.0 && value <= 10.0)) {
            SayProblem("K3_MULTI: %s: Gain=%s is no number from 0 to 10; using %.2f\n",
                       settings.iniFile.c_str(), gain.c_str(), settings.gain);
        } else {
            settings.gain = value;
        }
    }
    return settings;
}

} // namespace k3
