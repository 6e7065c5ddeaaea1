// The kernel's side of fault injection: each counted call asks whether it is the one to fail.
#pragma once

#include "kernel/host.h"

#include <cstdint>

namespace win16 {

// What a counted call is to do. A plain enum rather than an optional Fault: it is asked on every
// one-byte read, and comes back in a register.
enum class Planned : uint8_t { Nothing, Fail, Short };

// Counts one call of that kind and returns what is planned for it.
Planned NextCall(KernelCall call);

// Accounting kept by the memory and file tables.
void NoteBlockCountChanged(unsigned liveBlocks, std::size_t liveBytes);

} // namespace win16
