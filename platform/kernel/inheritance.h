// What the programs WinExec starts inherit beyond this process's own environment, as WinExec
// reads it: the one table that InheritVariable and InheritDescriptor (kernel/host.h) set by name.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace win16 {

// An environment variable as the child sees it: its value, or none (the child gets no variable
// of that name, whatever this process has).
struct InheritedVariable {
    std::string name;
    std::optional<std::string> value;
};

struct InheritedDescriptor {
    std::string variable;
    int fd;
};

struct Inheritance {
    // Every variable the table names, the descriptors' numbers among them, in the order they
    // were first set.
    std::vector<InheritedVariable> variables;
    // The descriptors alone, in the same order.
    std::vector<InheritedDescriptor> descriptors;
};

// The table as it stands, read at once, so that a child's variables and descriptors agree.
Inheritance CurrentInheritance();

} // namespace win16
