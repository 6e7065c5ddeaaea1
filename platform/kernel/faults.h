// The kernel's side of fault injection: each counted call asks whether it is the one to fail.
#pragma once

#include "kernel/host.h"

#include <optional>

namespace win16 {

// Counts one call of that kind and returns the fault planned for it, if any.
std::optional<Fault> NextCall(KernelCall call);

// Accounting kept by the memory and file tables.
void NoteBlockCountChanged(unsigned liveBlocks, std::size_t liveBytes);

} // namespace win16
