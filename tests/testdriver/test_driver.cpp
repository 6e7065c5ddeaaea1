// The test driver library. Its ordinal table is the only thing the program finds in it.
#include "test_driver_control.h"

#include "k3/driver_abi.h"
#include "k3/driver_table.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <thread>

namespace testdriver {
namespace {

// Everything the driver remembers between calls. IsSongOver drains the two queues, while the
// totals keep growing until Reset, so a test can still tell how much was queued after it has been
// played.
struct State {
    Answers answers;
    std::vector<Call> log;
    std::map<std::string, unsigned> counts;
    std::deque<uint32_t> events;
    std::deque<uint32_t> conductor;
    uint64_t eventTotal = 0;
    uint64_t conductorTotal = 0;
    unsigned polls = 0;
    bool eventEndPlayed = false;
    bool conductorEndPlayed = false;
};

State& S() {
    static State state;
    return state;
}

// Counts every call and, if the environment names a log file, writes it there; calls marked
// queueCall stay out of the in-memory log unless logQueueCalls asks for them. The file is opened
// for appending and closed again each time, so lines already written survive a process that ends
// abruptly.
void Record(const char* name, std::vector<uint32_t> args, bool queueCall = false) {
    State& s = S();
    ++s.counts[name];
    Call call{name, std::move(args)};
    if (const char* path = std::getenv("KADENZO_TESTDRIVER_LOG")) {
        if (std::FILE* file = std::fopen(path, "a")) {
            std::fprintf(file, "%s\n", call.Text().c_str());
            std::fclose(file);
        }
    }
    if (!queueCall || s.answers.logQueueCalls) {
        // The file line has to be written before this move, which takes the name and arguments out
        // of call.
        s.log.push_back(std::move(call));
    }
}

// Success sits in the high word, giving 0x00010000. A failed StartPlay returns the reverse: high
// word 0 and the error code in the low word.
constexpr DWORD Yes = MAKELONG(0, 1);

// Takes up to count records off the front and stops early when the queue runs dry. The end flag is
// only raised here, so it stays up over later polls until IsSongOver or Reset lowers it.
void Play(std::deque<uint32_t>& queue, bool& endPlayed, unsigned count) {
    for (unsigned i = 0; i < count && !queue.empty(); ++i) {
        if (driver_abi::RecordCode(queue.front()) == driver_abi::EndOfData) {
            endPlayed = true;
        }
        queue.pop_front();
    }
}

bool Full(const std::deque<uint32_t>& queue, unsigned capacity) {
    // A capacity of 0 means no limit.
    return capacity != 0 && queue.size() >= capacity;
}

} // namespace

std::string Call::Text() const {
    std::string text = name;
    char number[16];
    for (uint32_t arg : args) {
        // Values that fit a word are written in decimal, larger ones in hexadecimal: 65535 gives
        // 65535, and 65536 gives 0x00010000. With its leading space the longer form takes 11
        // characters and the terminator, which fits the 16.
        std::snprintf(number, sizeof number, arg > 0xFFFF ? " 0x%08X" : " %u", arg);
        text += number;
    }
    return text;
}

// Drops the queues, counts and log along with the old answers. SetAnswers changes the answers
// alone, so it can be used in the middle of a song.
void Reset(const Answers& answers) {
    S() = State{};
    S().answers = answers;
}
void SetAnswers(const Answers& answers) {
    S().answers = answers;
}
const std::vector<Call>& Log() {
    return S().log;
}
std::vector<std::string> CallNames() {
    std::vector<std::string> names;
    for (const Call& call : S().log) {
        names.push_back(call.name);
    }
    return names;
}
// Includes the queue calls that the log may leave out. Using find keeps a question about a name
// not yet called from adding it to the map.
unsigned CountOf(const std::string& name) {
    auto found = S().counts.find(name);
    return found != S().counts.end() ? found->second : 0;
}
unsigned PendingEvents() {
    return static_cast<unsigned>(S().events.size());
}
unsigned PendingConductor() {
    return static_cast<unsigned>(S().conductor.size());
}
uint64_t QueuedEventTotal() {
    return S().eventTotal;
}
uint64_t QueuedConductorTotal() {
    return S().conductorTotal;
}
// True once both queues have played their end record. IsSongOver lowers both flags when it answers
// yes, so a test has to ask before that answer.
bool EndOfDataPlayed() {
    return S().eventEndPlayed && S().conductorEndPlayed;
}

} // namespace testdriver

namespace {

using namespace testdriver;

DWORD DetachClient(HWND window) {
    Record("DetachClient", {window});
    return Yes;
}
DWORD AttachClient(HWND window) {
    Record("AttachClient", {window});
    return S().answers.attachRefused ? 0 : Yes;
}
DWORD StartPlay(HWND window, WORD word2, WORD word3, BYTE byte4, BYTE byte5, WORD word6,
                BYTE beatsPerBar, BYTE clocksPerBeat, BYTE tempo, WORD word10, WORD word11,
                WORD word12, WORD word13, WORD word14) {
    Record("StartPlay", {window, word2, word3, byte4, byte5, word6, beatsPerBar, clocksPerBeat,
                         tempo, word10, word11, word12, word13, word14});
    if (S().answers.startPlayFails) {
        return MAKELONG(S().answers.startPlayError, 0);
    }
    return Yes;
}
DWORD StopPlay(HWND window) {
    Record("StopPlay", {window});
    return Yes;
}
// A full queue answers 1, in the low word, unlike Yes. The capacity is only reported here:
// QueueEvent takes a record regardless, so the caller has to ask first.
DWORD EventQueueFull() {
    Record("EventQueueFull", {}, true);
    return Full(S().events, S().answers.eventCapacity) ? 1 : 0;
}
// The track goes to the call record alone; the queue keeps just the event record, which is all
// that Play looks at.
DWORD QueueEvent(HWND window, DWORD record, WORD track) {
    Record("QueueEvent", {window, record, track}, true);
    S().events.push_back(record);
    ++S().eventTotal;
    return 0;
}
DWORD OpenDevice() {
    Record("OpenDevice", {});
    return S().answers.openDeviceFails ? 0 : Yes;
}
DWORD ConductorQueueFull() {
    Record("ConductorQueueFull", {}, true);
    return Full(S().conductor, S().answers.conductorCapacity) ? 1 : 0;
}
DWORD QueueConductor(HWND window, DWORD record) {
    Record("QueueConductor", {window, record}, true);
    S().conductor.push_back(record);
    ++S().conductorTotal;
    return 0;
}
// Each poll stands for time passing: it plays up to drainPerPoll records from each queue before it
// answers. With 10 records in each, the last being the end record, and drainPerPoll 4, the third
// poll says yes. A nonzero songOverAfterPolls decides by the number of polls instead, whatever the
// queues hold.
DWORD IsSongOver(HWND window) {
    Record("IsSongOver", {window}, true);
    State& s = S();
    ++s.polls;
    Play(s.events, s.eventEndPlayed, s.answers.drainPerPoll);
    Play(s.conductor, s.conductorEndPlayed, s.answers.drainPerPoll);
    bool over = s.answers.songOverAfterPolls != 0 ? s.polls >= s.answers.songOverAfterPolls
                                                  : s.eventEndPlayed && s.conductorEndPlayed;
    if (over) {
        // The next song starts from empty queues.
        s.polls = 0;
        s.eventEndPlayed = s.conductorEndPlayed = false;
    }
    return over ? Yes : 0;
}
DWORD SetupTrack(HWND window, BYTE track, BYTE value3, BYTE value2, BYTE channel, BYTE byte0) {
    Record("SetupTrack", {window, track, value3, value2, channel, byte0});
    return 0;
}
DWORD StartupQuery() {
    Record("StartupQuery", {});
    return Yes;
}
DWORD InitDriver() {
    Record("InitDriver", {});
    // A slow driver, for tests that stop the saver while its window is still being made.
    if (const char* hold = std::getenv("KADENZO_TESTDRIVER_INIT_MS")) {
        // atoi gives 0 for text that is no number, so such a value means no wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(hold)));
    }
    return 0;
}
DWORD ShutdownDriver() {
    Record("ShutdownDriver", {});
    return 0;
}
// Each ordinal needs a function of its own, since a call without arguments could not say which one
// was meant. The static name belongs to one instantiation, so Unused<5> records Ordinal5.
template <int N> DWORD Unused() {
    static const std::string name = "Ordinal" + std::to_string(N);
    Record(name.c_str(), {});
    return 0;
}

using namespace driver_abi;

} // namespace

// extern "C" keeps the name unmangled and default visibility exports it, so the table can be
// looked up by name in the shared library. The row with ordinal 0 and null pointers closes the
// table and has to stay last. KADENZO_TESTDRIVER_INCOMPLETE takes out ordinal 22 and nothing else.
extern "C" __attribute__((visibility("default"))) const Win16OrdinalEntry Win16OrdinalTable[] = {
    Entry<OrdDetachClient, WindowProc>("DetachClient", &DetachClient),
    Entry<OrdAttachClient, WindowProc>("AttachClient", &AttachClient),
    Entry<OrdStartPlay, StartPlayProc>("StartPlay", &StartPlay),
    Entry<OrdStopPlay, WindowProc>("StopPlay", &StopPlay),
    Entry<5, NoArgumentsProc>("Ordinal5", &Unused<5>),
    Entry<6, NoArgumentsProc>("Ordinal6", &Unused<6>),
    Entry<OrdEventQueueFull, NoArgumentsProc>("EventQueueFull", &EventQueueFull),
    Entry<OrdQueueEvent, QueueEventProc>("QueueEvent", &QueueEvent),
    Entry<OrdOpenDevice, NoArgumentsProc>("OpenDevice", &OpenDevice),
    Entry<OrdConductorQueueFull, NoArgumentsProc>("ConductorQueueFull", &ConductorQueueFull),
    Entry<OrdQueueConductor, QueueConductorProc>("QueueConductor", &QueueConductor),
    Entry<OrdIsSongOver, WindowProc>("IsSongOver", &IsSongOver),
    Entry<13, NoArgumentsProc>("Ordinal13", &Unused<13>),
    Entry<14, NoArgumentsProc>("Ordinal14", &Unused<14>),
    Entry<OrdSetupTrack, SetupTrackProc>("SetupTrack", &SetupTrack),
    Entry<16, NoArgumentsProc>("Ordinal16", &Unused<16>),
    Entry<17, NoArgumentsProc>("Ordinal17", &Unused<17>),
    Entry<18, NoArgumentsProc>("Ordinal18", &Unused<18>),
    Entry<OrdStartupQuery, NoArgumentsProc>("StartupQuery", &StartupQuery),
    Entry<OrdInitDriver, NoArgumentsProc>("InitDriver", &InitDriver),
    Entry<OrdShutdownDriver, NoArgumentsProc>("ShutdownDriver", &ShutdownDriver),
#ifndef KADENZO_TESTDRIVER_INCOMPLETE
    Entry<22, NoArgumentsProc>("Ordinal22", &Unused<22>),
#endif
    {0, nullptr, nullptr},
};
