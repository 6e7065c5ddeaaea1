// Where the sequencer's output goes: channel messages, tempo and meter changes, each stamped with
// the audio frame and the song tick on which it is due, in the order played. One file per kind
// of output: the FluidSynth synth (live or into a WAV file), a Standard MIDI File, or nothing.
#pragma once

#include "k3/midi.h"
#include "music_level.h"

#include <cstdint>
#include <memory>

namespace k3 {

struct FontBalance;

struct MidiMessage {
    uint8_t status; // 0x80..0xEF
    uint8_t data1;
    uint8_t data2; // nothing for program change and channel pressure

    int Length() const { return 1 + midi::DataBytes(status); }
};

class Sink {
  public:
    virtual ~Sink() = default;

    // Before a song starts: whatever still sounds fades out and the output goes back to its
    // start state. Gives the frame on which the song starts, no earlier than `earliest`.
    virtual uint64_t PrepareSong(uint64_t earliest) { return earliest; }
    // Before PrepareSong, each channel message already queued for the song, in order: a live
    // output loads the samples the song will need while nothing plays them yet.
    virtual void Upcoming(const MidiMessage& /*message*/) {}
    // A song starts playing (StartPlay) and stops (StopPlay, or the driver closing).
    virtual void BeginSong() {}
    virtual void EndSong() {}

    virtual void Message(uint64_t frame, uint64_t tick, const MidiMessage& message) = 0;
    virtual void Tempo(uint64_t /*frame*/, uint64_t /*tick*/, uint8_t /*bpm*/) {}
    virtual void Meter(uint64_t /*frame*/, uint64_t /*tick*/, uint8_t /*beatsPerBar*/,
                       uint8_t /*clocksPerBeat*/) {}
    // The song stops at `frame`: every note ends. A synth fades out within a few milliseconds
    // and is back in its start state after.
    virtual void Silence(uint64_t frame) = 0;

    // How loud the music may be from now on (music_level.h); the program's thread says it at
    // every call, the output follows it smoothly.
    virtual void Level(const MusicLevel& /*level*/) {}

    // Songs prepared from now on play at `gain` with `balance` (font_balance.h).
    virtual void UseBalance(const std::shared_ptr<const FontBalance>& /*balance*/,
                            double /*gain*/) {}

    // Offline outputs render audio up to `frame` here; live ones follow their own clock.
    virtual void RenderTo(uint64_t /*frame*/) {}
    // False while the sink cannot take another message now (a live ring that is full).
    virtual bool HasRoom() const { return true; }
    // True once nothing sounds any more (no voice of the synth is active, its reverb has died).
    virtual bool Quiet() const { return true; }
    // Finishes files; false (with a message on stderr) when the output could not be completed.
    // A sink destroyed without Close discards what it had not finished: destructors do no I/O
    // that could fail unseen.
    [[nodiscard]] virtual bool Close() { return true; }
};

} // namespace k3
