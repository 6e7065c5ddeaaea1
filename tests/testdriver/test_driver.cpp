// The test driver library. Its ordinal table is the only thing the program finds in it.
#include "test_driver_control.h"

#include "driver/driver_abi.h"
#include "kernel/module_table.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>

namespace testdriver {
namespace {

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
    if (!queueCall || s.answers.logQueueCalls)
        s.log.push_back(std::move(call));
}

constexpr DWORD Yes = MAKELONG(0, 1);

void Play(std::deque<uint32_t>& queue, bool& endPlayed, unsigned count) {
    for (unsigned i = 0; i < count && !queue.empty(); ++i) {
        if (driver_abi::RecordCode(queue.front()) == driver_abi::EndOfData)
            endPlayed = true;
        queue.pop_front();
    }
}

bool Full(const std::deque<uint32_t>& queue, unsigned capacity) {
    return capacity != 0 && queue.size() >= capacity;
}

} // namespace

std::string Call::Text() const {
    std::string text = name;
    char number[16];
    for (uint32_t arg : args) {
        std::snprintf(number, sizeof number, arg > 0xFFFF ? " 0x%08X" : " %u", arg);
        text += number;
    }
    return text;
}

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
    for (const Call& call : S().log)
        names.push_back(call.name);
    return names;
}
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
DWORD StartPlay(HWND window, WORD a2, WORD a3, BYTE a4, BYTE a5, WORD a6, BYTE a7, BYTE a8, BYTE a9,
                WORD a10, WORD a11, WORD a12, WORD a13, WORD a14) {
    Record("StartPlay", {window, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14});
    if (S().answers.startPlayFails)
        return MAKELONG(S().answers.startPlayError, 0);
    return Yes;
}
DWORD StopPlay(HWND window) {
    Record("StopPlay", {window});
    return Yes;
}
DWORD EventQueueFull() {
    Record("EventQueueFull", {}, true);
    return Full(S().events, S().answers.eventCapacity) ? 1 : 0;
}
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
    return 0;
}
DWORD ShutdownDriver() {
    Record("ShutdownDriver", {});
    return 0;
}
template <int N> DWORD Unused() {
    static const std::string name = "Ordinal" + std::to_string(N);
    Record(name.c_str(), {});
    return 0;
}

template <typename F> FARPROC Address(F function) {
    return reinterpret_cast<FARPROC>(function);
}

} // namespace

extern "C" __attribute__((visibility("default"))) const Win16OrdinalEntry Win16OrdinalTable[] = {
    {1, "DetachClient", Address(DetachClient)},
    {2, "AttachClient", Address(AttachClient)},
    {3, "StartPlay", Address(StartPlay)},
    {4, "StopPlay", Address(StopPlay)},
    {5, "Ordinal5", Address(Unused<5>)},
    {6, "Ordinal6", Address(Unused<6>)},
    {7, "EventQueueFull", Address(EventQueueFull)},
    {8, "QueueEvent", Address(QueueEvent)},
    {9, "OpenDevice", Address(OpenDevice)},
    {10, "ConductorQueueFull", Address(ConductorQueueFull)},
    {11, "QueueConductor", Address(QueueConductor)},
    {12, "IsSongOver", Address(IsSongOver)},
    {13, "Ordinal13", Address(Unused<13>)},
    {14, "Ordinal14", Address(Unused<14>)},
    {15, "SetupTrack", Address(SetupTrack)},
    {16, "Ordinal16", Address(Unused<16>)},
    {17, "Ordinal17", Address(Unused<17>)},
    {18, "Ordinal18", Address(Unused<18>)},
    {19, "StartupQuery", Address(StartupQuery)},
    {20, "InitDriver", Address(InitDriver)},
    {21, "ShutdownDriver", Address(ShutdownDriver)},
#ifndef KADENZO_TESTDRIVER_INCOMPLETE
    {22, "Ordinal22", Address(Unused<22>)},
#endif
    {0, nullptr, nullptr},
};
