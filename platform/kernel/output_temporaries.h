// Inside KERNEL's output writer: the temporaries' names, and the sweep of the temporaries that
// writers ended by force left behind.
#pragma once

#include "kernel/output_file.h"

#include <climits>
#include <cstddef>
#include <string>
#include <sys/stat.h>

namespace win16::output {

// The temporary's name is ".NAME.XXXXXX"; a long NAME is cut so the name stays under NAME_MAX.
constexpr std::size_t SuffixLength = 6;
constexpr std::size_t MaxBaseInTempName = NAME_MAX - 2 - SuffixLength;

// Fills out with count letters or digits for a temporary's name, from the kernel's randomness
// where it gives some.
void RandomSuffix(char* out, std::size_t count);

bool SameFile(const struct stat& a, const struct stat& b);

// A writer holds an exclusive flock on its temporary from the moment it makes it until the file
// is renamed into place or removed, and the system lets go of it whatever ends the process, even
// SIGKILL. So a temporary of ours that nobody holds is one whose writer is gone, and the next
// writer of the same target removes it. Only files that have the writer's own name pattern
// (".NAME." and six letters or digits), are regular files and belong to this user are touched.
// The abandoned temporaries of a target named base, in folder, removed and counted.
StaleTemporaries RemoveStaleTemporaries(int folder, const std::string& base);

} // namespace win16::output
