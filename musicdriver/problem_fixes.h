// What the user can do about the problems that both the driver's log lines and kadenzo-check
// name, in one set of words, so that the saver's log gives the fix that --check gives.
#pragma once

#include <string>

namespace k3 {

// The music went to a file that nobody hears, because no audio device opened.
constexpr const char* NoSoundFix =
    "to hear it, start your desktop's sound server (PulseAudio or PipeWire), or play to the "
    "sound card with AudioDriver=alsa in [Driver] of K3.INI";

// A SoundFont that cannot be played; iniFile is the K3.INI read, empty when none was found.
inline std::string SoundFontFix(const std::string& iniFile) {
    return "choose a General MIDI SoundFont (.sf2, .sf3 or .dls) with SoundFont= in [Driver] of " +
           (iniFile.empty() ? std::string("K3.INI") : iniFile);
}

} // namespace k3
