// The driver's own settings: section [Driver] of K3.INI. K3.INI is looked for where the program
// looks for it, in the product folder that CONTROL.INI's [Kadenzo] KadenzoPath names, and
// failing that beside the driver library itself. Paths may be host paths (starting with '/') or
// DOS paths on the layer's drive map.
#pragma once

#include <string>

namespace k3 {

enum class OutputKind { Synth, WaveFile, MidiFile, Null };

struct DriverSettings {
    OutputKind output = OutputKind::Synth;
    std::string soundFont = "/usr/share/sounds/sf2/default-GM.sf2";
    std::string audioDriver; // empty: the first of the usual audio drivers that opens
    std::string waveFile;    // host path; may hold one '*' for a file per song
    std::string midiFile;
    double gain = 0.3;   // FluidSynth's own gain; the limiter catches what is still too loud
    std::string iniFile; // the host path of the K3.INI read, empty when none was found
};

constexpr const char* DefaultWaveFileName = "K3OUT.WAV";
constexpr const char* DefaultMidiFileName = "K3OUT.MID";

DriverSettings ReadDriverSettings();

// "synth", "wave-file", "midi-file" or "null", in any case; false for anything else.
[[nodiscard]] bool ParseOutputKind(const std::string& text, OutputKind& kind);
// A host path as it stands; a DOS path through the drive map. Empty when it maps nowhere.
std::string HostPathOf(const std::string& value);

} // namespace k3
