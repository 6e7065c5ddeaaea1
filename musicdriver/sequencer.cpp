/*
 * Merges two queues of timed records into one stream of sink calls. Advance adds the timing byte
 * at the front of each queue to that lane's tick, picks the earlier tick, has the clock turn it
 * into a frame and passes the record to PlayEvent or PlayConductor. Tempo records change the clock
 * that later frames are worked out from, so the order between the lanes matters. Start resets
 * ticks and meter but leaves the queues alone, while Stop empties them.
 */
#include "sequencer.h"

#include "k3/driver_abi.h"

#include <algorithm>

namespace k3 {

using namespace driver_abi;

namespace {

bool IsBadTiming(BYTE timing) {
    return timing > MaxTimingByte && timing != TimingOverflow;
}

} // namespace

// A bad byte counts as no gap, so its record falls on the tick its lane has already reached.
// Advance may ask about the same waiting record many times, so the defect is counted when the
// record plays, not here.
uint32_t Sequencer::Gap(BYTE timing) {
    if (timing == TimingOverflow) {
        return OverflowTicks;
    }
    return timing <= MaxTimingByte ? timing : 0;
}

// Makes the same checks as PlayEvent but counts no defects, since a queued record is counted when
// it plays. A bad timing byte does not rule a message out, as PlayEvent plays it too.
bool Sequencer::QueuedMessage(DWORD record, MidiMessage& message) {
    const BYTE timing = RecordTiming(record);
    const BYTE status = RecordCode(record);
    if (timing == TimingOverflow || !midi::IsChannelStatus(status)) {
        return false;
    }
    message = {status, RecordData1(record), RecordData2(record)};
    return message.data1 <= 0x7F && (message.Length() == 2 || message.data2 <= 0x7F);
}

bool Sequencer::QueueEvent(DWORD record, WORD track) {
    if (!events_.Push({record, track})) {
        ++defects_.queueOverflow;
        return false;
    }
    return true;
}

bool Sequencer::QueueConductor(DWORD record) {
    if (!conductor_.Push(record)) {
        ++defects_.queueOverflow;
        return false;
    }
    return true;
}

void Sequencer::Start(uint64_t originFrame, const StartSettings& settings) {
    clock_.Reset(originFrame, settings.bpm);
    beatsPerBar_ = settings.beatsPerBar;
    clocksPerBeat_ = settings.clocksPerBeat;
    eventLane_ = {};
    conductorLane_ = {};
    pendingMeter_ = {};
    lastFrame_ = originFrame;
    playing_ = true;
}

void Sequencer::Stop() {
    playing_ = false;
    events_.Clear();
    conductor_.Clear();
    pendingMeter_ = {};
}

uint64_t Sequencer::EndFrame() const {
    return clock_.FrameOf(std::max(eventLane_.tick, conductorLane_.tick));
}

void Sequencer::Advance(uint64_t untilFrame, Sink& sink) {
    if (!playing_) {
        return;
    }
    for (;;) {
        // Records behind an end of data are not played: they stay queued until Stop clears them or
        // Start opens the lane again.
        const bool eventReady = !eventLane_.ended && !events_.Empty();
        const bool conductorReady = !conductorLane_.ended && !conductor_.Empty();
        if (!eventReady && !conductorReady) {
            break;
        }
        // UINT64_MAX makes a lane with nothing to play lose the comparison below. With the event
        // lane at tick 100 and a gap of 20, and the conductor lane at 90 with a gap of 30, both
        // are due at 120 and the conductor record goes first.
        const uint64_t eventDue =
            eventReady ? eventLane_.tick + Gap(RecordTiming(events_.Front().record)) : UINT64_MAX;
        const uint64_t conductorDue =
            conductorReady ? conductorLane_.tick + Gap(RecordTiming(conductor_.Front()))
                           : UINT64_MAX;
        const bool conductorFirst = conductorDue <= eventDue;
        const uint64_t due = conductorFirst ? conductorDue : eventDue;
        // A record that arrives after its time (the queues ran dry) plays at once, never earlier
        // than what was already played.
        const uint64_t frame = std::max(clock_.FrameOf(due), lastFrame_);
        // Nothing is popped and no tick has moved yet, so the record simply waits for the next
        // call.
        if (frame >= untilFrame || !sink.HasRoom()) {
            break;
        }
        // Strictly later, because a clocks-per-beat record on the same tick may still complete the
        // meter. It goes out before the later record plays, so the sink gets it in tick order.
        if (pendingMeter_.active && due > pendingMeter_.tick) {
            FlushMeter(sink);
        }
        lastFrame_ = frame;
        if (conductorFirst) {
            const DWORD record = conductor_.Front();
            conductor_.Pop();
            conductorLane_.tick = due;
            PlayConductor(record, frame, sink);
        } else {
            const QueuedTrackRecord entry = events_.Front();
            events_.Pop();
            eventLane_.tick = due;
            PlayEvent(entry, frame, sink);
        }
    }
    // With both lanes ended no later record can push out a waiting meter, so it goes out here.
    if (pendingMeter_.active && eventLane_.ended && conductorLane_.ended) {
        FlushMeter(sink);
    }
}

void Sequencer::PlayEvent(const QueuedTrackRecord& entry, uint64_t frame, Sink& sink) {
    const BYTE timing = RecordTiming(entry.record);
    // Advance has already moved the lane by OverflowTicks, which is all a filler does: a record
    // with timing 10 after one filler plays OverflowTicks + 10 after the record before them.
    if (timing == TimingOverflow) {
        return; // a filler carries no message
    }
    if (IsBadTiming(timing)) {
        ++defects_.badTimingByte;
    }
    const BYTE status = RecordCode(entry.record);
    if (status == NoOperation) {
        return;
    }
    if (status == EndOfData) {
        eventLane_.ended = true;
        return;
    }
    if (!midi::IsChannelStatus(status)) {
        ++defects_.notChannelMessage;
        return;
    }
    const MidiMessage message{status, RecordData1(entry.record), RecordData2(entry.record)};
    // The second data byte matters only in three-byte messages, so a program change plays whatever
    // stands there.
    if (message.data1 > 0x7F || (message.Length() == 3 && message.data2 > 0x7F)) {
        ++defects_.badDataByte;
        return;
    }
    sink.Message(frame, eventLane_.tick, message);
}

void Sequencer::PlayConductor(DWORD record, uint64_t frame, Sink& sink) {
    const BYTE timing = RecordTiming(record);
    if (timing == TimingOverflow) {
        return;
    }
    if (IsBadTiming(timing)) {
        ++defects_.badTimingByte;
    }
    const BYTE command = RecordCode(record);
    const BYTE value = RecordValue(record);
    const uint64_t tick = conductorLane_.tick;
    switch (command) {
    case NoOperation:
        return;
    case EndOfData:
        conductorLane_.ended = true;
        return;
    case ConductorTempo:
        // When the clock refuses the value the sink is not told either, so the two keep the same
        // tempo.
        if (!clock_.SetTempo(tick, value)) {
            ++defects_.zeroTempo;
            return;
        }
        sink.Tempo(frame, tick, value);
        return;
    case ConductorBeatsPerBar:
        // A second beats-per-bar came before any clocks-per-beat. The earlier meter must go out
        // before beatsPerBar_ is overwritten, or it would carry the new value.
        if (pendingMeter_.active) {
            FlushMeter(sink);
        }
        beatsPerBar_ = value;
        // The clocks per beat follow in the next record; the meter is complete with them.
        pendingMeter_ = {true, frame, tick};
        return;
    case ConductorBeatClocks:
        clocksPerBeat_ = value;
        // A waiting meter goes out with the frame and tick of its beats-per-bar record. Without
        // one, this record makes a meter of its own with the beats per bar in force.
        if (pendingMeter_.active) {
            FlushMeter(sink);
        } else {
            sink.Meter(frame, tick, beatsPerBar_, clocksPerBeat_);
        }
        return;
    default:
        ++defects_.unknownCommand;
        return;
    }
}

void Sequencer::FlushMeter(Sink& sink) {
    pendingMeter_.active = false;
    sink.Meter(pendingMeter_.frame, pendingMeter_.tick, beatsPerBar_, clocksPerBeat_);
}

} // namespace k3
