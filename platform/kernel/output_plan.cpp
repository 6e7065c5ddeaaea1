#include "kernel/output_plan.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win16::output {
namespace {

constexpr int MaxLinks = 40; // as the kernel's own limit on a path's links

// The path with every symbolic link at its end followed; the links in its folders are left to
// the kernel. Sets errno (ELOOP for a cycle) and returns false when a link cannot be read.
bool FollowLinks(const std::string& path, std::string& target) {
    target = path;
    for (int hop = 0; hop <= MaxLinks; ++hop) {
        struct stat info;
        if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return true; // what lstat says is for the caller to ask again
        }
        std::string link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(target.c_str(), link.data(), link.size());
        if (length < 0) {
            return false;
        }
        if (static_cast<std::size_t>(length) >= link.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        link.resize(static_cast<std::size_t>(length));
        target = link[0] == '/' ? link : FolderOf(target) + "/" + link;
    }
    errno = ELOOP;
    return false;
}

// A file is replaced by making another beside it, so its folder must take new files.
bool FolderTakesNewFiles(const std::string& target, std::string& reason) {
    const std::string folder = FolderOf(target);
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) {
        return true;
    }
    reason = CannotCreateIn(folder, errno);
    return false;
}

} // namespace

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string CannotCreateIn(const std::string& folder, int error) {
    return std::string(std::strerror(error)) + " (no new file can be made in " + folder + ")";
}

bool MakePlan(const std::string& path, Plan& plan, std::string& reason) {
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    if (!FollowLinks(path, plan.target)) {
        return false;
    }
    if (!plan.target.empty() && plan.target.back() == '/') {
        errno = EISDIR;
        return false;
    }
    struct stat info;
    if (::lstat(plan.target.c_str(), &info) != 0) {
        if (errno != ENOENT) {
            return false;
        }
        // A new file: its folder must be there and be a folder.
        struct stat folder;
        if (::stat(FolderOf(plan.target).c_str(), &folder) != 0) {
            return false;
        }
        if (!S_ISDIR(folder.st_mode)) {
            errno = ENOTDIR;
            return false;
        }
        return FolderTakesNewFiles(plan.target, reason);
    }
    plan.exists = true;
    plan.mode = info.st_mode & 07777;
    plan.uid = info.st_uid;
    plan.gid = info.st_gid;
    switch (info.st_mode & S_IFMT) {
    case S_IFREG:
        break;
    case S_IFCHR:
        plan.direct = true;
        return true;
    case S_IFDIR:
        errno = EISDIR;
        return false;
    case S_IFIFO:
        errno = EINVAL;
        reason = "it is a FIFO (a named pipe), which would hold the writer until something reads "
                 "it; name a file or a character device";
        return false;
    case S_IFSOCK:
        errno = EINVAL;
        reason = "it is a socket; name a file or a character device";
        return false;
    case S_IFBLK:
        errno = EINVAL;
        reason = "it is a block device, whose contents writing would destroy; name a file";
        return false;
    default:
        errno = EINVAL;
        reason = "it is no file";
        return false;
    }
    // Asking the system whether it would let us write the file gives its own reason
    // (permission, a read-only file system, a program running from it) without changing it.
    const int probe = ::open(plan.target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (probe < 0) {
        return false;
    }
    ::close(probe);
    // Root may write anything; a file with no write permission for anyone was still made
    // read-only by its owner on purpose, and replacing it would undo that.
    if ((info.st_mode & 0222) == 0) {
        errno = EACCES;
        reason = "the file is read-only (no one has write permission)";
        return false;
    }
    return FolderTakesNewFiles(plan.target, reason);
}

std::string Describe(const std::string& path, const std::string& target, int error,
                     const std::string& reason) {
    std::string text = "cannot write " + path;
    if (target != path) {
        text += " (a link to " + target + ")";
    }
    return text + ": " + (reason.empty() ? std::strerror(error) : reason);
}

} // namespace win16::output
