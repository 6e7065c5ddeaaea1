// The options both desktop programs take: --help (or -h) and --version, nothing else.
#pragma once

#include <optional>

namespace win16 {

// Reads argv. Returns the status to end with when an option has been answered (0 after the help
// or the version) or refused (2, said on stderr); nothing when the program should go on.
std::optional<int> AnswerProgramOptions(int argc, char** argv, const char* program,
                                        const char* version, const char* usage);

} // namespace win16
