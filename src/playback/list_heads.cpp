// The heads of the tempo and meter lists: which entry is next and when it is due.
#include "playback/scheduler_internals.h"
#include "win16.h"

#include <cstring>

namespace {

// eventIndex is 16-bit: a list longer than this is taken up to its last reachable entry and no
// further, so that the index never wraps round to entries already played.
constexpr uint32_t LastReachableEntry = 0xFFFF;

// An entry of either list starts with its time.
uint32_t EntryTime(const void* entries, uint32_t index) {
    uint32_t time;
    std::memcpy(&time, static_cast<const uint8_t*>(entries) + index * ListEntrySize, sizeof time);
    return time;
}

} // namespace

bool ListHeadArmed(const TrackSlot& head) {
    return head.nextTime != NoFurtherTime;
}

void AdvanceListHead(TrackSlot& head, const void* entries, uint32_t entryCount) {
    uint32_t next = static_cast<uint32_t>(head.eventIndex) + 1;
    if (next > LastReachableEntry) {
        head.nextTime = NoFurtherTime;
        return;
    }
    head.eventIndex = static_cast<uint16_t>(next);
    head.nextTime = next < entryCount ? EntryTime(entries, next) : NoFurtherTime;
}

ErrorCode RearmListHead(TrackSlot& head, uint32_t entryCount) {
    if (ListHeadArmed(head) || head.eventIndex >= entryCount ||
        head.eventIndex == LastReachableEntry || head.hEvents == 0) {
        return NoError;
    }
    const void* entries = GlobalLock(head.hEvents);
    if (entries == nullptr) {
        return ErrorLockingMemory;
    }
    head.nextTime = EntryTime(entries, head.eventIndex);
    GlobalUnlock(head.hEvents);
    return NoError;
}
