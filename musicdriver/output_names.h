// The names of the driver's output files. The files themselves are written through the layer's
// one output writer (kernel/output_file.h).
#pragma once

#include <string>

namespace k3 {

// Output names may hold one '*' (a character no DOS file name has): then every song gets a file
// of its own, the '*' replaced by the song's number from 1; without it one file takes them all.
bool IsPerSongPattern(const std::string& pattern);
std::string NumberedPath(const std::string& pattern, unsigned songNumber);

} // namespace k3
