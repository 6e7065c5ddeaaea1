#include "audio_driver_choice.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace k3 {
namespace {

// A desktop's sound server first (PipeWire answers as PulseAudio on Debian 12), then the
// kernel's devices. FluidSynth's "file" driver is no audio device and never tried.
constexpr const char* AutomaticOrder[] = {"pulseaudio", "alsa", "jack", "sdl2", "oss"};

bool IsSocket(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// Without the kernel's sound devices ALSA and OSS cannot open anything, and ALSA's library says
// so in a dozen lines on stderr before our one line could.
bool CanOpenHere(const char* name, const std::string& jackFolder) {
    if (std::strcmp(name, "alsa") == 0) {
        return ::access("/dev/snd", F_OK) == 0;
    }
    if (std::strcmp(name, "oss") == 0) {
        return ::access("/dev/dsp", F_OK) == 0;
    }
    if (std::strcmp(name, "jack") == 0) {
        return JackServerRunning(jackFolder);
    }
    return true;
}

} // namespace

bool JackServerRunning(const std::string& jackFolder) {
    const char* named = std::getenv("JACK_DEFAULT_SERVER");
    const std::string server = named != nullptr && *named != '\0' ? named : "default";
    // A server name with a slash would reach outside the folder; JACK refuses such names too.
    if (server.find('/') != std::string::npos) {
        return false;
    }
    const std::string uid = std::to_string(::getuid());
    return IsSocket(jackFolder + "/jack_" + server + "_" + uid + "_0") ||
           IsSocket(jackFolder + "/jack-" + uid + "/" + server + "/jack_0");
}

std::vector<std::string> AutomaticAudioDrivers(const std::vector<std::string>& offered,
                                               const std::string& jackFolder) {
    std::vector<std::string> chosen;
    for (const char* name : AutomaticOrder) {
        if (std::find(offered.begin(), offered.end(), name) != offered.end() &&
            CanOpenHere(name, jackFolder)) {
            chosen.emplace_back(name);
        }
    }
    return chosen;
}

} // namespace k3
