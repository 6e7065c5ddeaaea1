// The program that WinExec starts hacks through (StartHacksThrough in kernel/host.h).
#pragma once

#include <string>

namespace win16 {

// Empty while hacks start as they are.
std::string HackRunner();

} // namespace win16
