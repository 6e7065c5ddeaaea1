/*
 * Replaces the driver's entry points with functions that log each call and return what the test
 * has chosen. Install resets the shared state, namely the answers, the log and the room left in
 * the two queues, and must run before the code under test calls the driver. Queueing a record uses
 * up room, and the full queries report when none is left, until Refill sets it anew. The remaining
 * functions read the log, build expected records and describe where two sequences differ.
 */
#include "recording_driver.h"

#include "driver/music_driver.h"

#include <algorithm>
#include <cstdio>
#include <type_traits>

namespace testing_driver {

using namespace driver_abi;

namespace {

Answers answers;
std::vector<Call> calls;
uint32_t eventRoom;
uint32_t conductorRoom;

// The entry points call this before they change any state, so an observer sees the room as it was
// when the call arrived. The reference it gets points into the log and is good only until the next
// call is recorded.
void Note(UINT ordinal, HWND window = 0, DWORD record = 0, WORD track = 0) {
    calls.push_back(Call{ordinal, record, track, window});
    if (answers.observe) {
        answers.observe(calls.back());
    }
}

// Stands in for the ordinals without a function of their own; calls to them leave no trace in the
// log.
DWORD Unused() {
    return 0;
}
DWORD NoArguments7() {
    Note(OrdEventQueueFull);
    // The answer 1 means full, so callers stop queueing once the room is 0.
    return eventRoom == 0 ? 1 : 0;
}
DWORD NoArguments10() {
    Note(OrdConductorQueueFull);
    return conductorRoom == 0 ? 1 : 0;
}
DWORD QueueEventEntry(HWND window, DWORD record, WORD track) {
    Note(OrdQueueEvent, window, record, track);
    // Without the check a record queued at room 0 would wrap the count to UINT32_MAX and the queue
    // would look empty again. The record is logged even then, so a test can see that it was sent.
    if (eventRoom > 0) {
        --eventRoom;
    }
    return 0;
}
DWORD QueueConductorEntry(HWND window, DWORD record) {
    Note(OrdQueueConductor, window, record);
    if (conductorRoom > 0) {
        --conductorRoom;
    }
    return 0;
}
DWORD AttachEntry(HWND window) {
    Note(OrdAttachClient, window);
    return answers.attachClient;
}
DWORD DetachEntry(HWND window) {
    Note(OrdDetachClient, window);
    return 0;
}
DWORD StopPlayEntry(HWND window) {
    Note(OrdStopPlay, window);
    return 0;
}
DWORD IsSongOverEntry(HWND window) {
    Note(OrdIsSongOver, window);
    return answers.isSongOver;
}
DWORD StartPlayEntry(HWND window, WORD, WORD, BYTE, BYTE, WORD, BYTE, BYTE, BYTE, WORD, WORD, WORD,
                     WORD, WORD) {
    Note(OrdStartPlay, window);
    return answers.startPlay;
}
DWORD SetupTrackEntry(HWND window, BYTE track, BYTE, BYTE, BYTE, BYTE) {
    Note(OrdSetupTrack, window, 0, track);
    return 0;
}

// Fills one entry point with a function of the shape the contract gives its ordinal.
template <UINT ordinal> void Set(std::type_identity_t<ShapeOf<ordinal>> proc) {
    // The cast erases the function's type. The parameter is kept out of template deduction, so a
    // function of the wrong shape for its ordinal fails to compile there.
    DriverEntryPoints[ordinal] = reinterpret_cast<FARPROC>(proc);
}

} // namespace

void Install(const Answers& given) {
    answers = given;
    calls.clear();
    eventRoom = given.eventRoom;
    conductorRoom = given.conductorRoom;
    // All entries are filled first and the recorded ones set afterwards; the other way round would
    // wipe them.
    for (FARPROC& entry : DriverEntryPoints) {
        entry = reinterpret_cast<FARPROC>(&Unused);
    }
    Set<OrdEventQueueFull>(&NoArguments7);
    Set<OrdConductorQueueFull>(&NoArguments10);
    Set<OrdQueueEvent>(&QueueEventEntry);
    Set<OrdQueueConductor>(&QueueConductorEntry);
    Set<OrdAttachClient>(&AttachEntry);
    Set<OrdDetachClient>(&DetachEntry);
    Set<OrdStopPlay>(&StopPlayEntry);
    Set<OrdIsSongOver>(&IsSongOverEntry);
    Set<OrdStartPlay>(&StartPlayEntry);
    Set<OrdSetupTrack>(&SetupTrackEntry);
}

// Changes to the returned object apply from the next call on, except for the two room values:
// Install copied those into the counters, so changing them takes Refill.
Answers& CurrentAnswers() {
    return answers;
}

void Refill(uint32_t events, uint32_t conductors) {
    eventRoom = events;
    conductorRoom = conductors;
}

const std::vector<Call>& Calls() {
    return calls;
}
void ForgetCalls() {
    calls.clear();
}

std::vector<Call> QueuedRecords() {
    std::vector<Call> records;
    for (const Call& call : calls) {
        if (call.ordinal == OrdQueueEvent || call.ordinal == OrdQueueConductor) {
            Call bare = call;
            // Call's comparison includes the window, and the builders below leave it 0, so it is
            // cleared here to let records match.
            bare.window = 0;
            records.push_back(bare);
        }
    }
    return records;
}

unsigned CallsOf(UINT ordinal) {
    unsigned count = 0;
    for (const Call& call : calls) {
        count += call.ordinal == ordinal ? 1 : 0;
    }
    return count;
}

Call Track(BYTE status, BYTE timing, BYTE data1, BYTE data2, WORD track) {
    return Call{OrdQueueEvent, TrackRecord(status, timing, data1, data2), track, 0};
}
Call Conductor(BYTE command, BYTE timing, BYTE value) {
    return Call{OrdQueueConductor, ConductorRecord(command, timing, value), 0, 0};
}
Call TrackNop(BYTE timing) {
    return Track(NoOperation, timing, 0, 0, 0);
}
Call ConductorNop(BYTE timing) {
    return Conductor(NoOperation, timing, 0);
}

std::string Describe(const Call& call) {
    char text[96];
    const DWORD r = call.record;
    if (call.ordinal == OrdQueueEvent) {
        std::snprintf(text, sizeof text,
                      "track     code %02X timing %02X data1 %02X data2 %02X #%u", RecordCode(r),
                      RecordTiming(r), RecordData1(r), RecordData2(r), call.track);
    } else if (call.ordinal == OrdQueueConductor) {
        std::snprintf(text, sizeof text, "conductor code %02X timing %02X value %02X (byte 2 %02X)",
                      RecordCode(r), RecordTiming(r), RecordValue(r), RecordData2(r));
    } else {
        std::snprintf(text, sizeof text, "call of ordinal %u", call.ordinal);
    }
    return text;
}

std::string Differences(const std::vector<Call>& expected, const std::vector<Call>& actual) {
    std::string out;
    // Runs to the longer length, so a missing or extra record shows as "nothing" on one side: with
    // three expected and two received, row 2 reads "got nothing".
    const size_t rows = std::max(expected.size(), actual.size());
    for (size_t i = 0; i < rows; ++i) {
        const bool haveExpected = i < expected.size();
        const bool haveActual = i < actual.size();
        if (haveExpected && haveActual && expected[i] == actual[i]) {
            continue;
        }
        out += "record " + std::to_string(i) + ": expected " +
               (haveExpected ? Describe(expected[i]) : std::string("nothing")) + ", got " +
               (haveActual ? Describe(actual[i]) : std::string("nothing")) + "\n";
    }
    return out;
}

} // namespace testing_driver
