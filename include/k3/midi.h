// The MIDI 1.0 channel messages by their status bytes, and the controllers we act on: the one
// vocabulary of the song readers, the scheduler, the driver's outputs and the score tool, since
// the records between program and driver carry these bytes as they are.
#pragma once

#include <cstdint>

namespace midi {

constexpr uint8_t StatusBit = 0x80; // set in a status byte, clear in a data byte
constexpr uint8_t KindMask = 0xF0;  // a channel status is its kind and its channel
constexpr uint8_t ChannelMask = 0x0F;
constexpr uint8_t ChannelCount = 16;
constexpr uint8_t NoteCount = 128;

constexpr uint8_t NoteOff = 0x80;
constexpr uint8_t NoteOn = 0x90; // of velocity 0: a note-off
constexpr uint8_t PolyPressure = 0xA0;
constexpr uint8_t ControlChange = 0xB0;
constexpr uint8_t ProgramChange = 0xC0;
constexpr uint8_t ChannelPressure = 0xD0;
constexpr uint8_t PitchBend = 0xE0;
constexpr uint8_t SystemMessages = 0xF0; // this and above: no channel message

constexpr uint8_t ControlBankSelect = 0; // its most significant byte, the only one GS reads
constexpr uint8_t ControlSustain = 64;
constexpr uint8_t SustainOnFrom = 64; // a sustain value from here up holds the pedal down
constexpr uint8_t ControlAllSoundOff = 120;
constexpr uint8_t ControlResetAll = 121; // every controller back to its default
constexpr uint8_t ControlAllNotesOff = 123;

constexpr uint8_t Kind(uint8_t status) {
    return status & KindMask;
}
constexpr uint8_t Channel(uint8_t status) {
    return status & ChannelMask;
}
constexpr bool IsChannelStatus(uint8_t status) {
    return status >= NoteOff && status < SystemMessages;
}
// Program change and channel pressure carry one data byte; every other channel message two.
constexpr int DataBytes(uint8_t status) {
    return Kind(status) == ProgramChange || Kind(status) == ChannelPressure ? 1 : 2;
}

// Standard MIDI File meta events: the status byte, then the type, a length and the data.
namespace meta {
constexpr uint8_t Status = 0xFF;
constexpr uint8_t Text = 0x01;
constexpr uint8_t TrackName = 0x03;
constexpr uint8_t ChannelPrefix = 0x20;
constexpr uint8_t EndOfTrack = 0x2F;
constexpr uint8_t Tempo = 0x51;
constexpr uint8_t TimeSignature = 0x58;
constexpr uint8_t TempoLength = 3;         // microseconds per quarter note, 24 bits
constexpr uint8_t TimeSignatureLength = 4; // numerator, power of two, clocks, 32nds per quarter
} // namespace meta

} // namespace midi
