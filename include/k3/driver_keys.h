// The music driver's own keys, section [Driver] of K3.INI: each declared once with its default,
// the values it takes and what it does, so that the driver reads the same rows that the manual
// and the program's checks show.
#pragma once

#include <cstddef>

namespace k3_ini {

constexpr const char* DriverSection = "Driver";

// The values of Output.
constexpr const char* SynthOutput = "synth";
constexpr const char* WaveFileOutput = "wave-file";
constexpr const char* MidiFileOutput = "midi-file";
constexpr const char* NullOutput = "null";

enum class DriverKeyId {
    Output,
    SoundFont,
    AudioDriver,
    WaveFile,
    MidiFile,
    Gain,
    NoteFeed,
    PlayOverOthers,
    VisualOffset,
    MatchLoudness,
    MusicMinutes,
    QuietHours,
    MusicWhileMonitorOff,
};

// Whether a key's default is a value, which the driver takes through the same reading as one
// K3.INI holds, or is found when the driver starts (a font, a sound system, a file beside K3.INI).
enum class DefaultIs { Value, Found };

// The least and the most value of a number; none for a key that takes no number.
struct Range {
    double least = 0;
    double most = 0;
};

struct DriverKey {
    DriverKeyId id;
    const char* name;
    DefaultIs defaultIs;
    const char* byDefault; // as K3.INI would hold it; in words where the default is found
    const char* values;    // what a value may be; for a number, "a ..." as a refusal names it
    Range range;           // a number's, which the driver obeys
    const char* help;
};

inline constexpr DriverKey DriverKeys[] = {
    {DriverKeyId::Output,
     "Output",
     DefaultIs::Value,
     "synth",
     "synth, wave-file, midi-file or null",
     {},
     "where the music goes: live sound (a WAV file when there is no sound device), a WAV file, "
     "a Standard MIDI File, or nowhere"},
    {DriverKeyId::SoundFont,
     "SoundFont",
     DefaultIs::Found,
     "default-GM.sf2, else default-GM.sf3, else the first other font Debian installs",
     "a host or DOS path of an SF2, SF3 or DLS font",
     {},
     "the General MIDI font the synth plays"},
    {DriverKeyId::AudioDriver,
     "AudioDriver",
     DefaultIs::Found,
     "the first of the usual audio drivers that opens",
     "pulseaudio or another audio driver of FluidSynth's",
     {},
     "which sound system the live music goes to"},
    {DriverKeyId::WaveFile,
     "WaveFile",
     DefaultIs::Found,
     "K3OUT.WAV beside K3.INI",
     "a host or DOS path; one * stands for the song's number",
     {},
     "the WAV file of wave-file output, and of synth output without a sound device"},
    {DriverKeyId::MidiFile,
     "MidiFile",
     DefaultIs::Found,
     "K3OUT.MID beside K3.INI",
     "a host or DOS path; one * stands for the song's number",
     {},
     "the Standard MIDI File of midi-file output"},
    {DriverKeyId::Gain,
     "Gain",
     DefaultIs::Value,
     "0.3",
     "a number from 0 to 10",
     {0, 10}, // FluidSynth's own limits
     "FluidSynth's gain; a limiter keeps louder songs from clipping"},
    {DriverKeyId::NoteFeed,
     "NoteFeed",
     DefaultIs::Value,
     "on",
     "on or off",
     {},
     "whether a companion such as Kadenzo Notes may see the notes as they play"},
    {DriverKeyId::PlayOverOthers,
     "PlayOverOthers",
     DefaultIs::Value,
     "0",
     "0 or 1",
     {},
     "1 plays the music while other programs play sound too; 0 keeps it still until they have "
     "stopped"},
    {DriverKeyId::VisualOffset,
     "VisualOffset",
     DefaultIs::Value,
     "0",
     "a whole number of milliseconds from 0 to 2000",
     {0, 2000}, // more than any sound system delays: past it a value is a mistake
     "how much later a companion such as Kadenzo Notes shows each note than the sound system "
     "says it is heard: for outputs that report less delay than they have (Bluetooth, a "
     "receiver)"},
    {DriverKeyId::MatchLoudness,
     "MatchLoudness",
     DefaultIs::Value,
     "on",
     "on or off",
     {},
     "on measures each SoundFont's instruments once and plays them evenly, about as loud as "
     "ordinary music, with Gain on top (0.3 is that level, 0.6 is 6 dB louder); off plays the "
     "font as it is, at FluidSynth's gain Gain"},
    {DriverKeyId::MusicMinutes,
     "MusicMinutes",
     DefaultIs::Value,
     "0",
     "a whole number of minutes from 0 to 1440",
     {0, 1440}, // a day
     "the music fades out after this many minutes of one saver run, and the picture goes on; 0 "
     "plays as long as the saver runs"},
    {DriverKeyId::QuietHours,
     "QuietHours",
     DefaultIs::Value,
     "off",
     "off, or HH:MM-HH:MM and a level: silent, or dB from -60 to 0 (22:00-07:00 -20)",
     {},
     "between these times of the day the music plays quieter by the level, or not at all"},
    {DriverKeyId::MusicWhileMonitorOff,
     "MusicWhileMonitorOff",
     DefaultIs::Value,
     "play",
     "play or silent",
     {},
     "silent keeps the music still while the monitor is powered off (DPMS on X), and plays it "
     "again from a song's start once the monitor is back"},
};

constexpr const DriverKey& Key(DriverKeyId id) {
    for (const DriverKey& key : DriverKeys) {
        if (key.id == id) {
            return key;
        }
    }
    return DriverKeys[0];
}

} // namespace k3_ini
