// The driver's own settings: section [Driver] of K3.INI. K3.INI is looked for where the program
// looks for it, in the product folder that CONTROL.INI's [Kadenzo] KadenzoPath names, and
// failing that beside the driver library itself. Paths may be host paths (starting with '/') or
// DOS paths on the layer's drive map.
#pragma once

#include "music_level.h"
#include "sound_sharing.h"

#include <string>

namespace k3 {

enum class OutputKind { Synth, WaveFile, MidiFile, Null };

// Where Debian installs SoundFonts, SF2 and SF3 in a folder each.
constexpr const char* SoundFontFolder = "/usr/share/sounds/sf2";
constexpr const char* CompressedSoundFontFolder = "/usr/share/sounds/sf3";

// The General MIDI font played when K3.INI names none: the system's default-GM.sf2, else its
// default-GM.sf3, else the first other font (.sf2, .sf3, .dls) of the two folders, each folder's
// in name order. When there is none, default-GM.sf2 all the same, so that the driver's complaint
// names the font it missed.
std::string InstalledSoundFont(const std::string& sf2Folder = SoundFontFolder,
                               const std::string& sf3Folder = CompressedSoundFontFolder);

// What ReadDriverSettings gives: each key's value in K3.INI, else its default, both as the key's
// row in k3/driver_keys.h says.
struct DriverSettings {
    OutputKind output{};
    std::string soundFont;   // when K3.INI names none, InstalledSoundFont()
    std::string audioDriver; // empty: the first of the usual audio drivers that opens
    std::string waveFile;    // host path; may hold one '*' for a file per song
    std::string midiFile;
    bool noteFeed{};         // companions may see what plays (k3/note_feed.h)
    double gain{};           // FluidSynth's own gain; the limiter catches what is still too loud
    std::string iniFile;     // the host path of the K3.INI read, empty when none was found
    OtherSound otherSound{}; // PlayOverOthers=1: plays beside others' sound
    int visualOffsetMs{};    // the note feed's moments are told this much later than heard
    bool matchLoudness{};    // each font's programs evened out and brought to one loudness
    MusicLimits limits;      // MusicMinutes, QuietHours
    bool silentWhileMonitorOff{}; // MusicWhileMonitorOff=silent
};

constexpr const char* DefaultWaveFileName = "K3OUT.WAV";
constexpr const char* DefaultMidiFileName = "K3OUT.MID";

DriverSettings ReadDriverSettings();

// "synth", "wave-file", "midi-file" or "null", in any case; false for anything else.
[[nodiscard]] bool ParseOutputKind(const std::string& text, OutputKind& kind);
// A host path as it stands; a DOS path through the drive map. Empty when it maps nowhere.
std::string HostPathOf(const std::string& value);

} // namespace k3
