// Writing a tool's output file whole or not at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// Writes beside the target and renames, so that a failure never leaves half a file behind and
// a file in use is never seen half written. False, with the reason in `why`, on failure.
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& why);

} // namespace tools
