// How a driver library writes its ordinal table: every row names its ordinal and the call shape
// that the contract gives that ordinal, so a function of any other shape does not build.
#pragma once

#include "k3/driver_abi.h"
#include "kernel/module_table.h"

#include <type_traits>

namespace driver_abi {

// One row, e.g. Entry<OrdDetachClient, WindowProc>("DetachClient", &DetachClient). The shape is
// written out on the row for the reader and checked against the contract for the compiler.
template <UINT ordinal, typename Shape>
Win16OrdinalEntry Entry(const char* name, std::type_identity_t<Shape> function) {
    static_assert(std::is_same_v<Shape, ShapeOf<ordinal>>,
                  "the contract gives this ordinal another call shape");
    return {ordinal, name, reinterpret_cast<FARPROC>(function)};
}

} // namespace driver_abi
