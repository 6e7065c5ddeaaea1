// The kernel's open files. OpenFile and _lopen both end here once they know the host path.
#pragma once

#include "win16types.h"

#include <string>

namespace win16 {

enum class Access { Read, Write, ReadWrite };

// Opens a regular host file and gives it a handle; on failure HFILE_ERROR and the DOS error
// number in *error (2 not found, 4 too many open files, 5 access denied).
HFILE OpenHostFile(const std::string& hostPath, Access access, UINT* error);

} // namespace win16
