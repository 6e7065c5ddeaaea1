/*
 * Passes pointers through message parameters as numbered tickets. PointerToParam stores the
 * pointer in the next slot of a ring and packs generation and slot number together; ParamToPointer
 * gives null once the slot's generation differs, which happens when the ring comes round.
 */
#include "user/far_pointer.h"

#include <array>
#include <cstdint>

namespace win16 {
namespace {

constexpr uint32_t SlotCount = 0x10000;
// The ticket keeps its top bit clear so that it is a positive LPARAM, and is never 0.
constexpr uint32_t GenerationMask = 0x7FFF;

struct Slot {
    const void* pointer = nullptr;
    uint32_t generation = 0;
};

std::array<Slot, SlotCount> slots;
uint32_t nextSlot = 0;
uint32_t generation = 1;

} // namespace

LPARAM PointerToParam(const void* pointer) {
    if (pointer == nullptr) {
        return 0;
    }
    uint32_t index = nextSlot;
    nextSlot = (nextSlot + 1) % SlotCount;
    if (nextSlot == 0) {
        // Stepped before the store, so the first ticket is 0x00010000 and the 65536th is
        // 0x0002FFFF.
        generation = generation % GenerationMask + 1; // 1..0x7FFF, never 0
    }
    slots[index] = Slot{pointer, generation};
    return static_cast<LPARAM>((generation << 16) | index);
}

void* ParamToPointer(LPARAM param) {
    uint32_t ticket = static_cast<uint32_t>(param);
    uint32_t index = ticket & 0xFFFF;
    uint32_t ticketGeneration = (ticket >> 16) & GenerationMask;
    // Generation 0 marks a slot never filled, so it must not match.
    if (ticket == 0 || (ticket >> 31) != 0 || ticketGeneration == 0) {
        return nullptr;
    }
    const Slot& slot = slots[index];
    if (slot.generation != ticketGeneration) {
        return nullptr;
    }
    return const_cast<void*>(slot.pointer);
}

} // namespace win16
