// The descriptors WinExec hands down (InheritDescriptor in kernel/host.h), as WinExec reads them.
#pragma once

#include <string>
#include <vector>

namespace win16 {

struct InheritedDescriptor {
    std::string variable;
    int fd;
};

// In the order they were first asked for.
std::vector<InheritedDescriptor> InheritedDescriptors();

} // namespace win16
