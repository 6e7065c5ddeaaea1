// The test driver: a music driver library with all 22 ordinals that records every call with its
// arguments in order and answers as each test tells it. Tests load it through K3.INI exactly as
// the real driver is loaded (InstallTestDriver below does the installing).
//
// How tests reach this control API: a test program links the library itself
// (kadenzo_use_testdriver(target) in CMake). LoadLibrary of the installed copy, which is a
// symbolic link to the same file, then gets the library already loaded, so the program's calls
// and this API share one state. FreeLibrary does not unload it while the test program holds it.
//
// When the environment variable KADENZO_TESTDRIVER_LOG names a file, every call is also
// appended to it as one line ("AttachClient 256"), so tests that run the saver as a separate
// process can read the log back. KADENZO_TESTDRIVER_INIT_MS makes InitDriver take that many
// milliseconds after it has logged its call, as a slow driver would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testdriver {

struct Call {
    std::string name;           // the entry point's name, e.g. "QueueEvent"; "Ordinal5" for the
                                // eight that the program never calls
    std::vector<uint32_t> args; // in order, each widened to 32 bits
    std::string Text() const;   // "QueueEvent 256 0x00143C90 1"
};

struct Answers {
    bool attachRefused = false;   // AttachClient's high word 0
    bool openDeviceFails = false; // OpenDevice's high word 0
    bool startPlayFails = false;  // StartPlay's high word 0, low word startPlayError
    uint16_t startPlayError = 1508;
    // A queue reports full while this many of its records wait to be played (0: never full).
    unsigned eventCapacity = 0;
    unsigned conductorCapacity = 0;
    // Each IsSongOver poll plays (removes) up to this many records of each queue (0: none).
    unsigned drainPerPoll = 0;
    // IsSongOver answers yes from this poll on (1 = the first); 0: only once both queues have
    // played their end-of-data record, which needs drainPerPoll.
    unsigned songOverAfterPolls = 0;
    bool logQueueCalls = true; // false: soak runs keep only the counts of queued records
};

void Reset(const Answers& answers = {}); // clears the log, the queues and the counters
void SetAnswers(const Answers& answers);

const std::vector<Call>& Log();
std::vector<std::string> CallNames(); // the log's names in order
unsigned CountOf(const std::string& name);

unsigned PendingEvents();    // track records queued and not yet played
unsigned PendingConductor(); // conductor records queued and not yet played
uint64_t QueuedEventTotal();
uint64_t QueuedConductorTotal();
bool EndOfDataPlayed(); // both queues have played a 0xFC record

} // namespace testdriver
