/*
 * Writes a song to the output as a stream of delta-timed track events, in the order the calls
 * arrive. BeginSong opens an output or carries on in the one already open, and Event is the path
 * by which messages, tempos, meters and the closing note-offs reach it. FinishFile ends the track,
 * fills in the length that was unknown until then and commits. Two absolute ticks tie this
 * together: where the current song starts and where the last event was written. A failure is
 * remembered until Close reports it.
 */
#include "midi_file_sink.h"
#include "problem_lines.h"

#include <algorithm>
#include <cstdio>

namespace k3 {

namespace {

constexpr uint8_t HeaderChunk[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, // format 0
                                   0,   1,                               // one track
                                   0,   120}; // ticks per quarter note, as the driver's timebase
constexpr uint8_t TrackChunkTag[] = {'M', 'T', 'r', 'k'};
// The track's length field follows the 14-byte header and the 4-byte tag, so it starts at byte 18.
constexpr long TrackLengthOffset = sizeof(HeaderChunk) + sizeof(TrackChunkTag);
constexpr uint8_t ThirtySecondsPerQuarter = 8;

// Splits the value into groups of seven bits, lowest first, then writes them highest first with
// the top bit set on all but the last. So 200 becomes 0x81 0x48. Zero still gives one byte, and
// five bytes are enough for any 32-bit value.
void AppendVariableLength(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t bytes[5];
    int count = 0;
    do {
        bytes[count++] = value & 0x7F;
        value >>= 7;
    } while (value != 0);
    while (count > 1) {
        out.push_back(bytes[--count] | 0x80);
    }
    out.push_back(bytes[0]);
}

// The meter's beat as a power-of-two note value: 24 MIDI clocks are a quarter (2), 12 an eighth
// (3), 48 a half (1). Clocks that are no such value get the nearest; none at all a quarter.
uint8_t DenominatorPower(uint8_t clocksPerBeat) {
    if (clocksPerBeat == 0) {
        return 2;
    }
    int power = 2;
    uint32_t clocks = 24;
    // Each loop moves on only once the value is nearer the next note value: 36 clocks count as a
    // half, 35 as a quarter. Downwards, 16 clocks become an eighth and 17 stay a quarter.
    while (power > 0 && clocksPerBeat >= clocks * 3 / 2) {
        clocks *= 2;
        --power;
    }
    while (power < 7 && clocksPerBeat * 3 / 2 <= clocks) {
        clocks /= 2;
        ++power;
    }
    return static_cast<uint8_t>(power);
}

} // namespace

void MidiFileSink::OpenFile() {
    // Counted before the name is built, so the first song is number 1.
    ++songs_;
    if (!file_.Open(NumberedPath(pattern_, songs_))) {
        failed_ = true;
        if (!file_.Abandoned()) {
            SayProblem("K3_MULTI: %s\n", file_.Error().c_str());
        }
        return;
    }
    file_.Write(HeaderChunk, sizeof(HeaderChunk));
    file_.Write(TrackChunkTag, sizeof(TrackChunkTag));
    // Holds the place of the track length until FinishFile overwrites it.
    const uint8_t placeholder[4] = {};
    file_.Write(placeholder, sizeof(placeholder));
    // The length covers only what follows its own field, so counting starts here.
    trackBytes_ = 0;
    songBase_ = lastTick_ = 0;
}

void MidiFileSink::BeginSong() {
    // An output that could not be opened is tried again at the next song, even when the songs
    // share one.
    if (!file_.IsOpen() || IsPerSongPattern(pattern_)) {
        if (file_.IsOpen()) {
            FinishFile();
        }
        OpenFile();
    } else {
        ++songs_;
        // In a shared output the new song's tick 0 falls on the last event written: after an event
        // at 960, the song's tick 120 lands at 1080.
        songBase_ = lastTick_;
    }
    sounding_ = {};
    sustained_.reset();
}

void MidiFileSink::EndSong() {
    if (IsPerSongPattern(pattern_) && file_.IsOpen()) {
        FinishFile();
    }
}

void MidiFileSink::Event(uint64_t tick, const uint8_t* bytes, std::size_t count) {
    if (!file_.IsOpen()) {
        return;
    }
    // A tick earlier than the last event is moved up to it. The delta is then zero, where the
    // unsigned subtraction would otherwise wrap round.
    const uint64_t absolute = std::max(songBase_ + tick, lastTick_);
    uint64_t delta = absolute - lastTick_;
    buffer_.clear();
    // A delta beyond what four bytes of variable-length number hold is split by empty text
    // events; at 120 ticks to the quarter that is more than a day of silence.
    constexpr uint32_t MaxDelta = 0x0FFFFFFF;
    while (delta > MaxDelta) {
        AppendVariableLength(buffer_, MaxDelta);
        buffer_.insert(buffer_.end(), {midi::meta::Status, midi::meta::Text, 0x00});
        delta -= MaxDelta;
    }
    AppendVariableLength(buffer_, static_cast<uint32_t>(delta));
    buffer_.insert(buffer_.end(), bytes, bytes + count);
    file_.Write(buffer_.data(), buffer_.size());
    trackBytes_ += static_cast<uint32_t>(buffer_.size());
    lastTick_ = absolute;
}

void MidiFileSink::Message(uint64_t, uint64_t tick, const MidiMessage& message) {
    const uint8_t bytes[3] = {message.status, message.data1, message.data2};
    Event(tick, bytes, static_cast<std::size_t>(message.Length()));
    const uint8_t channel = midi::Channel(message.status);
    switch (midi::Kind(message.status)) {
    case midi::NoteOn:
        // A note-on with velocity zero ends the note, so it must not be ended again by Silence.
        sounding_[channel][message.data1] = message.data2 != 0;
        break;
    case midi::NoteOff:
        sounding_[channel][message.data1] = false;
        break;
    case midi::ControlChange:
        if (message.data1 == midi::ControlSustain) {
            sustained_[channel] = message.data2 >= midi::SustainOnFrom;
        } else if (message.data1 == midi::ControlAllNotesOff) {
            sounding_[channel].reset();
        }
        break;
    default:
        break;
    }
}

void MidiFileSink::Tempo(uint64_t, uint64_t tick, uint8_t bpm) {
    // At 120 beats a minute this is 500000, written highest byte first as 07 A1 20.
    const uint32_t microsPerQuarter = 60'000'000u / bpm;
    const uint8_t bytes[6] = {midi::meta::Status,
                              midi::meta::Tempo,
                              midi::meta::TempoLength,
                              static_cast<uint8_t>(microsPerQuarter >> 16),
                              static_cast<uint8_t>(microsPerQuarter >> 8),
                              static_cast<uint8_t>(microsPerQuarter)};
    Event(tick, bytes, sizeof(bytes));
}

void MidiFileSink::Meter(uint64_t, uint64_t tick, uint8_t beatsPerBar, uint8_t clocksPerBeat) {
    const uint8_t bytes[7] = {midi::meta::Status,
                              midi::meta::TimeSignature,
                              midi::meta::TimeSignatureLength,
                              beatsPerBar,
                              DenominatorPower(clocksPerBeat),
                              clocksPerBeat,
                              ThirtySecondsPerQuarter};
    Event(tick, bytes, sizeof(bytes));
}

void MidiFileSink::Silence(uint64_t) {
    // Event adds songBase_ back, so everything written here gets a delta of zero and falls on the
    // last event's tick, whatever frame the stop came at.
    const uint64_t tick = lastTick_ - songBase_;
    for (uint8_t channel = 0; channel < midi::ChannelCount; ++channel) {
        for (uint8_t note = 0; note < midi::NoteCount; ++note) {
            if (sounding_[channel][note]) {
                const uint8_t off[3] = {static_cast<uint8_t>(midi::NoteOff | channel), note, 0};
                Event(tick, off, sizeof(off));
            }
        }
        // With the pedal left down, notes already released would go on sounding.
        if (sustained_[channel]) {
            const uint8_t pedalUp[3] = {static_cast<uint8_t>(midi::ControlChange | channel),
                                        midi::ControlSustain, 0};
            Event(tick, pedalUp, sizeof(pedalUp));
        }
    }
    sounding_ = {};
    sustained_.reset();
}

void MidiFileSink::FinishFile() {
    const uint8_t endOfTrack[4] = {0x00, midi::meta::Status, midi::meta::EndOfTrack, 0x00};
    file_.Write(endOfTrack, sizeof(endOfTrack));
    // The end-of-track event belongs to the track, so it must be counted before the length is
    // written.
    trackBytes_ += sizeof(endOfTrack);
    const uint8_t length[4] = {
        static_cast<uint8_t>(trackBytes_ >> 24), static_cast<uint8_t>(trackBytes_ >> 16),
        static_cast<uint8_t>(trackBytes_ >> 8), static_cast<uint8_t>(trackBytes_)};
    file_.WriteAt(TrackLengthOffset, length, sizeof(length));
    if (!file_.Commit()) {
        failed_ = true;
        if (!file_.Abandoned()) {
            SayProblem("K3_MULTI: %s\n", file_.Error().c_str());
        }
    }
}

// Finishes an output that songs share, which EndSong leaves open. False when opening or committing
// failed for any song, not just the last.
bool MidiFileSink::Close() {
    if (file_.IsOpen()) {
        FinishFile();
    }
    return !failed_;
}

} // namespace k3
