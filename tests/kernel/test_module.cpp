// A host module for the LoadLibrary tests: two entry points by ordinal.
#include "kernel/module_table.h"

namespace {

long Answer() {
    return 42;
}
long Twice(long value) {
    return 2 * value;
}

} // namespace

extern "C" const Win16OrdinalEntry Win16OrdinalTable[] = {
    {1, "ANSWER", reinterpret_cast<FARPROC>(&Answer)},
    {7, "TWICE", reinterpret_cast<FARPROC>(&Twice)},
    {0, nullptr, nullptr},
};
