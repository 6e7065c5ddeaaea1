// kadenzo-ini: the shell's way into a Windows root. It reads and writes profile keys through the
// layer's own GetPrivateProfileString and WritePrivateProfileString, and prepares a root the way
// every program of ours does when it starts, so scripts never keep a second copy of either.
#pragma once

#include <string>
#include <vector>

namespace initool {

// Exit codes, as a script tests them.
constexpr int Done = 0;
constexpr int KeyMissing = 1; // `get` of a key the file does not hold
constexpr int Failed = 2;     // a usage error, or a root or file that cannot be used

// Runs one command line (without the program's name). What the command prints goes to out,
// what went wrong to errors, each a line ending in a newline.
int RunIniTool(const std::vector<std::string>& arguments, std::string& out, std::string& errors);

} // namespace initool
