#include "gm_programs.h"

#include <array>

namespace notes {

namespace {

// In program order, eight to a family (pianos, chromatic percussion, organs, guitars, basses,
// strings, ensembles, brass, reeds, pipes, synth leads, synth pads, synth effects, ethnic,
// percussive, sound effects).
constexpr std::array<const char*, 128> ProgramNames = {
    "Acoustic Grand Piano",
    "Bright Acoustic Piano",
    "Electric Grand Piano",
    "Honky-tonk Piano",
    "Electric Piano 1",
    "Electric Piano 2",
    "Harpsichord",
    "Clavinet",
    "Celesta",
    "Glockenspiel",
    "Music Box",
    "Vibraphone",
    "Marimba",
    "Xylophone",
    "Tubular Bells",
    "Dulcimer",
    "Drawbar Organ",
    "Percussive Organ",
    "Rock Organ",
    "Church Organ",
    "Reed Organ",
    "Accordion",
    "Harmonica",
    "Tango Accordion",
    "Nylon Guitar",
    "Steel Guitar",
    "Jazz Guitar",
    "Clean Guitar",
    "Muted Guitar",
    "Overdriven Guitar",
    "Distortion Guitar",
    "Guitar Harmonics",
    "Acoustic Bass",
    "Fingered Bass",
    "Picked Bass",
    "Fretless Bass",
    "Slap Bass 1",
    "Slap Bass 2",
    "Synth Bass 1",
    "Synth Bass 2",
    "Violin",
    "Viola",
    "Cello",
    "Contrabass",
    "Tremolo Strings",
    "Pizzicato Strings",
    "Orchestral Harp",
    "Timpani",
    "String Ensemble 1",
    "String Ensemble 2",
    "Synth Strings 1",
    "Synth Strings 2",
    "Choir Aahs",
    "Voice Oohs",
    "Synth Voice",
    "Orchestra Hit",
    "Trumpet",
    "Trombone",
    "Tuba",
    "Muted Trumpet",
    "French Horn",
    "Brass Section",
    "Synth Brass 1",
    "Synth Brass 2",
    "Soprano Sax",
    "Alto Sax",
    "Tenor Sax",
    "Baritone Sax",
    "Oboe",
    "English Horn",
    "Bassoon",
    "Clarinet",
    "Piccolo",
    "Flute",
    "Recorder",
    "Pan Flute",
    "Blown Bottle",
    "Shakuhachi",
    "Whistle",
    "Ocarina",
    "Square Lead",
    "Sawtooth Lead",
    "Calliope Lead",
    "Chiff Lead",
    "Charang Lead",
    "Voice Lead",
    "Fifths Lead",
    "Bass + Lead",
    "New Age Pad",
    "Warm Pad",
    "Polysynth Pad",
    "Choir Pad",
    "Bowed Pad",
    "Metallic Pad",
    "Halo Pad",
    "Sweep Pad",
    "Rain",
    "Soundtrack",
    "Crystal",
    "Atmosphere",
    "Brightness",
    "Goblins",
    "Echoes",
    "Sci-fi",
    "Sitar",
    "Banjo",
    "Shamisen",
    "Koto",
    "Kalimba",
    "Bagpipe",
    "Fiddle",
    "Shanai",
    "Tinkle Bell",
    "Agogo",
    "Steel Drums",
    "Woodblock",
    "Taiko Drum",
    "Melodic Tom",
    "Synth Drum",
    "Reverse Cymbal",
    "Guitar Fret Noise",
    "Breath Noise",
    "Seashore",
    "Bird Tweet",
    "Telephone Ring",
    "Helicopter",
    "Applause",
    "Gunshot",
};

constexpr std::array<const char*, DrumKinds> DrumKindNames = {"Bass drum", "Snare", "Toms",
                                                              "Hats, cymbals", "Percussion"};

} // namespace

const char* ProgramName(uint8_t program) {
    return ProgramNames[program & 0x7F];
}

DrumKind KindOfDrum(uint8_t key) {
    switch (key) {
    case 35: // acoustic bass drum
    case 36: // bass drum
        return DrumKind::BassDrum;
    case 37: // side stick
    case 38: // acoustic snare
    case 39: // hand clap
    case 40: // electric snare
        return DrumKind::Snare;
    case 41: // low floor tom
    case 43: // high floor tom
    case 45: // low tom
    case 47: // low-mid tom
    case 48: // high-mid tom
    case 50: // high tom
        return DrumKind::Toms;
    case 42: // closed hi-hat
    case 44: // pedal hi-hat
    case 46: // open hi-hat
    case 49: // crash cymbal 1
    case 51: // ride cymbal 1
    case 52: // Chinese cymbal
    case 53: // ride bell
    case 55: // splash cymbal
    case 57: // crash cymbal 2
    case 59: // ride cymbal 2
        return DrumKind::HatsAndCymbals;
    default:
        return DrumKind::Percussion;
    }
}

const char* DrumKindName(DrumKind kind) {
    return DrumKindNames[static_cast<std::size_t>(kind)];
}

} // namespace notes
