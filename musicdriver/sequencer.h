// The heart of the driver, pure logic with no synth inside: the event queue of track records and
// the conductor queue of conductor records (MPU-401 intelligent-mode coding, byte 0 least
// significant), played against a tempo clock that turns song ticks into audio frames. The two
// queues run side by side, each with its own tick position; the program keeps them in step by
// giving every record pair one timing byte.
#pragma once

#include "record_queue.h"
#include "sink.h"
#include "tempo_clock.h"
#include "win16types.h"

#include <cstddef>
#include <cstdint>

namespace k3 {

struct QueuedTrackRecord {
    DWORD record;
    WORD track;
};

struct StartSettings {
    uint8_t bpm = 100;          // until the first tempo command
    uint8_t beatsPerBar = 4;    // until the first meter command
    uint8_t clocksPerBeat = 24; // MIDI clocks per metronome beat: 24 is a quarter note
};

// Faults met in the records: each is skipped or mended and counted, never played as garbage.
struct RecordDefects {
    uint32_t badTimingByte = 0;     // 240..255 other than 0xF8: played with no gap
    uint32_t notChannelMessage = 0; // track record whose status is no channel message: skipped
    uint32_t badDataByte = 0;       // a data byte with its top bit set: message skipped
    uint32_t zeroTempo = 0;         // tempo 0 would stop time: the tempo in force stays
    uint32_t unknownCommand = 0;    // a conductor command we do not know: skipped
    uint32_t queueOverflow = 0;     // a record queued into a full queue: dropped

    uint32_t Total() const {
        return badTimingByte + notChannelMessage + badDataByte + zeroTempo + unknownCommand +
               queueOverflow;
    }
};

class Sequencer {
  public:
    // Each queue takes 4096 records: about four seconds of dense music (a thousand record pairs
    // a second) and minutes of a sparse song, while the program tops the queues up every 100 ms.
    static constexpr std::size_t QueueCapacity = 4096;

    explicit Sequencer(uint32_t sampleRate) : clock_(sampleRate) {}

    bool EventQueueFull() const { return events_.Full(); }
    bool ConductorQueueFull() const { return conductor_.Full(); }
    // False, with the record dropped and counted, when the queue is full. The count is the
    // record of the refusal (the driver reports it at the end), so a caller may ignore this.
    bool QueueEvent(DWORD record, WORD track);
    bool QueueConductor(DWORD record);

    // Plays from tick 0 on originFrame. Records queued before the start (the program primes the
    // queues first) are kept.
    void Start(uint64_t originFrame, const StartSettings& settings);
    // Stops and forgets every queued record.
    void Stop();
    bool Playing() const { return playing_; }

    // Hands the sink every record due before untilFrame, in the order played: the earlier tick
    // first; at one tick the conductor queue first, so a tempo or meter change stands before
    // the notes it governs. Stops early while the sink has no room.
    void Advance(uint64_t untilFrame, Sink& sink);

    // Calls f(message) for each channel message queued and not yet played, in queue order.
    template <typename F> void ForEachQueuedMessage(F f) const {
        for (std::size_t i = 0; i < events_.Size(); ++i) {
            MidiMessage message;
            if (QueuedMessage(events_.At(i).record, message)) {
                f(message);
            }
        }
    }

    // Both queues have played their end of data.
    bool Ended() const { return playing_ && eventLane_.ended && conductorLane_.ended; }
    // The frame of the later of the two ends (valid once Ended()).
    uint64_t EndFrame() const;

    uint64_t EventTick() const { return eventLane_.tick; }
    uint64_t ConductorTick() const { return conductorLane_.tick; }
    uint8_t Bpm() const { return clock_.Bpm(); }
    std::size_t QueuedEvents() const { return events_.Size(); }
    std::size_t QueuedConductor() const { return conductor_.Size(); }
    const TempoClock& Clock() const { return clock_; }
    const RecordDefects& Defects() const { return defects_; }
    void ClearDefects() { defects_ = {}; }

  private:
    struct Lane {
        uint64_t tick = 0; // ticks of the records played so far
        bool ended = false;
    };
    struct PendingMeter {
        bool active = false;
        uint64_t frame = 0;
        uint64_t tick = 0;
    };

    static uint32_t Gap(BYTE timing);
    // The record's channel message, when it carries a valid one.
    static bool QueuedMessage(DWORD record, MidiMessage& message);
    void PlayEvent(const QueuedTrackRecord& entry, uint64_t frame, Sink& sink);
    void PlayConductor(DWORD record, uint64_t frame, Sink& sink);
    void FlushMeter(Sink& sink);

    RecordQueue<QueuedTrackRecord, QueueCapacity> events_;
    RecordQueue<DWORD, QueueCapacity> conductor_;
    TempoClock clock_;
    Lane eventLane_;
    Lane conductorLane_;
    PendingMeter pendingMeter_;
    uint8_t beatsPerBar_ = 4;
    uint8_t clocksPerBeat_ = 24;
    uint64_t lastFrame_ = 0;
    bool playing_ = false;
    RecordDefects defects_;
};

} // namespace k3
