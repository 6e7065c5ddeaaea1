// Inside KERNEL's output writer: what an output's target is and how it is written, decided
// before anything is made, and the words for a target that cannot be. See output_file.h for the
// rules this carries out.
#pragma once

#include <string>
#include <sys/types.h>

namespace win16::output {

std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);

// The system's reason, and the folder that takes no new file.
std::string CannotCreateIn(const std::string& folder, int error);

struct Plan {
    std::string target;
    bool exists = false;
    bool direct = false;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

// Decides how `path` is written, or says why it cannot be: errno and a reason (empty when
// strerror says it all).
bool MakePlan(const std::string& path, Plan& plan, std::string& reason);

// "cannot write PATH (a link to TARGET): REASON".
std::string Describe(const std::string& path, const std::string& target, int error,
                     const std::string& reason);

} // namespace win16::output
