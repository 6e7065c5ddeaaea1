// An in-process stand-in for the music driver, for tests only: it is installed straight into
// DriverEntryPoints, records every call in order, and answers as the test sets it up.
#pragma once

#include "k3/driver_abi.h"
#include "win16types.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testing_driver {

struct Call {
    UINT ordinal = 0;
    DWORD record = 0; // QueueEvent's track record, QueueConductor's conductor record
    WORD track = 0;   // QueueEvent's track number
    HWND window = 0;
    bool operator==(const Call&) const = default;
};

struct Answers {
    // Records each queue takes before its query reports it full; counted from Install or
    // Refill.
    uint32_t eventRoom = UINT32_MAX;
    uint32_t conductorRoom = UINT32_MAX;
    DWORD attachClient = 0x00010000;
    DWORD startPlay = 0x00010000;
    DWORD isSongOver = 0;
    // Shown each call as it is made, for checks that must hold at that moment (the fuzz
    // harness's).
    std::function<void(const Call&)> observe;
};

// Fills DriverEntryPoints with the recorder's entry points and forgets earlier calls.
void Install(const Answers& answers = {});
Answers& CurrentAnswers();
// Makes room again in both queues, as if the driver had played what it held.
void Refill(uint32_t eventRoom, uint32_t conductorRoom);
const std::vector<Call>& Calls();
void ForgetCalls();
// Only the QueueEvent and QueueConductor calls, in order.
std::vector<Call> QueuedRecords();
unsigned CallsOf(UINT ordinal);

// Expected records, written the way the tests read them.
Call Track(BYTE status, BYTE timing, BYTE data1, BYTE data2, WORD track);
Call Conductor(BYTE command, BYTE timing, BYTE value);
Call TrackNop(BYTE timing);
Call ConductorNop(BYTE timing);
std::string Describe(const Call& call);
// Every row where the two sequences differ, one line each; empty when they match.
std::string Differences(const std::vector<Call>& expected, const std::vector<Call>& actual);

} // namespace testing_driver
