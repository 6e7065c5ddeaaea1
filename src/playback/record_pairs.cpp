// The record pairs of the scheduler's passes. Both of the driver's queues advance in step: the
// record that carries the pass's item goes to its own queue and the other queue gets a
// no-operation with the same timing byte.
#include "driver/music_driver.h"
#include "k3/driver_abi.h"
#include "playback/scheduler_internals.h"

using namespace driver_abi;

void QueueRecordPair(DWORD trackRecord, WORD track, DWORD conductorRecord) {
    QueueEvent(SaverWindow, trackRecord, track);
    QueueConductor(SaverWindow, conductorRecord);
}

void QueueTrackItem(BYTE timing, BYTE status, BYTE data1, BYTE data2, WORD track) {
    QueueRecordPair(TrackRecord(status, timing, data1, data2), track,
                    ConductorRecord(NoOperation, timing, 0));
}

void QueueConductorItem(BYTE timing, BYTE command, BYTE value) {
    QueueRecordPair(TrackRecord(NoOperation, timing, 0, 0), 0,
                    ConductorRecord(command, timing, value));
}

// A filler carries nothing but the overflow mark in its timing byte.
void QueueFiller() {
    QueueRecordPair(TrackRecord(0, TimingOverflow, 0, 0), 0, ConductorRecord(0, TimingOverflow, 0));
}

void QueueEndOfSongPair() {
    QueueConductor(SaverWindow, ConductorRecord(EndOfData, 0, 0));
    QueueEvent(SaverWindow, TrackRecord(EndOfData, 0, 0, 0), 0);
}

void QueueStopPair() {
    QueueRecordPair(TrackRecord(EndOfData, 0, 0, 0), 0, ConductorRecord(EndOfData, 0, 0));
}
