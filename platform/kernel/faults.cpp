// Fault injection and the counters that tests read.
#include "kernel/faults.h"

#include <algorithm>
#include <array>
#include <vector>

namespace win16 {
namespace {

// Sizes every array that Index reaches, so a KernelCall member added without raising it would
// index past their ends.
constexpr std::size_t CallKinds = 6; // the members of KernelCall

struct PlannedFault {
    unsigned long long call; // the kind's running call number that fails
    Fault fault;
};

struct FaultState {
    // Running numbers never reset, so a plan made "from now" is not moved by ResetCallCounts.
    std::array<unsigned long long, CallKinds> made{};
    // Calls since the last ResetCallCounts, which is what CallCount reports.
    std::array<unsigned, CallKinds> counted{};
    std::array<std::vector<PlannedFault>, CallKinds> planned;
    unsigned peakBlocks = 0;
    std::size_t peakBytes = 0;
};

FaultState& State() {
    static FaultState state;
    return state;
}

std::size_t Index(KernelCall call) {
    return static_cast<std::size_t>(call);
}

} // namespace

// Counts the call before looking for a plan, so a call that is made to fail is counted too.
Planned NextCall(KernelCall call) {
    FaultState& state = State();
    std::size_t kind = Index(call);
    unsigned long long number = ++state.made[kind];
    ++state.counted[kind];
    std::vector<PlannedFault>& planned = state.planned[kind];
    if (planned.empty()) {
        return Planned::Nothing;
    }
    auto hit = std::find_if(planned.begin(), planned.end(),
                            [number](const PlannedFault& p) { return p.call == number; });
    if (hit == planned.end()) {
        return Planned::Nothing;
    }
    Fault fault = hit->fault;
    // A plan is used up by the call it hits, so the next call of that kind goes through unless it
    // has its own plan.
    planned.erase(hit);
    return fault == Fault::Short ? Planned::Short : Planned::Fail;
}

void NoteBlockCountChanged(unsigned liveBlocks, std::size_t liveBytes) {
    FaultState& state = State();
    // The two peaks are kept apart and may come from different moments.
    state.peakBlocks = std::max(state.peakBlocks, liveBlocks);
    state.peakBytes = std::max(state.peakBytes, liveBytes);
}

// With 7 calls already made, nth 2 plans call 9. An nth of 0 would name a call already past, so it
// is ignored.
void InjectFault(KernelCall call, unsigned nth, Fault fault) {
    if (nth == 0) {
        return;
    }
    FaultState& state = State();
    state.planned[Index(call)].push_back({state.made[Index(call)] + nth, fault});
}

void ClearFaults() {
    for (auto& planned : State().planned) {
        planned.clear();
    }
}

unsigned CallCount(KernelCall call) {
    return State().counted[Index(call)];
}

void ResetCallCounts() {
    State().counted.fill(0);
}

unsigned PeakLiveBlocks() {
    return State().peakBlocks;
}
std::size_t PeakLiveBlockBytes() {
    return State().peakBytes;
}

// Starts again from what is live now, since blocks still held count towards the next peak.
void ResetPeaks() {
    State().peakBlocks = LiveBlocks();
    State().peakBytes = LiveBlockBytes();
}

} // namespace win16
