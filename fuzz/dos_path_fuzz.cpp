// DOS path resolution on hostile paths: each line of the input is a path that is qualified,
// resolved to a host path and mapped back, or (when it starts with '>') made the current
// directory. The root has two drives of its own (C: and D:, no Z:, so nothing of the host's
// own tree is ever looked at) and folders whose names differ only in case.
//
// Checked: a qualified path is upper case, has no empty, "." or ".." component and qualifies to
// itself; a host path lies inside its drive's folder with no "." or ".." in it, names the same
// file as the qualified path (without regard to case) and maps back to it; a directory that was
// made current is what CurrentDosDirectory reports, and relative names go on from it.
#include "kernel/host.h"
#include "kernel/root.h"
#include "same_ignoring_case.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t MaxLines = 8;

[[noreturn]] void Fail(const char* what, const std::string& path) {
    std::fprintf(stderr, "dos path fuzz: %s: \"%s\"\n", what, path.c_str());
    std::abort();
}

struct Root {
    std::string folder;
    std::string driveC;
    std::string driveD;
    ~Root() {
        std::error_code ignored;
        fs::remove_all(folder, ignored); // the drive links go, never what they lead to
    }
};

// Made once: a root whose Z: link leads nowhere, so the drive map holds only C: and D:.
const Root& TheRoot() {
    static const Root root = [] {
        std::string pattern = (fs::temp_directory_path() / "kadenzo-dosfuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("dos path fuzz: mkdtemp");
            std::abort();
        }
        const fs::path base = pattern;
        fs::create_directories(base / "dosdevices");
        fs::create_directories(base / "other" / "SUB");
        fs::create_symlink("../no-such-folder", base / "dosdevices" / "z:");
        fs::create_directory_symlink("../other", base / "dosdevices" / "d:");
        if (!win16::StartKernel(pattern)) {
            std::fprintf(stderr, "dos path fuzz: the kernel does not start\n");
            std::abort();
        }
        Root made{win16::RootFolder(), *win16::DriveHostFolder('c'), *win16::DriveHostFolder('d')};
        const fs::path c = made.driveC;
        fs::create_directories(c / "KADENZO3");
        fs::create_directories(c / "Music" / "Old");
        fs::create_directories(c / "MUSIC");
        fs::create_directories(c / "music.d");
        std::ofstream(c / "KADENZO3" / "SONG.MID") << "x";
        std::ofstream(c / "Music" / "a.mid") << "x";
        std::ofstream(fs::path(made.driveD) / "SUB" / "File.Txt") << "x";
        return made;
    }();
    return root;
}

void CheckQualified(const std::string& qualified, const std::string& path) {
    if (qualified.size() < 3 || !std::isupper(static_cast<unsigned char>(qualified[0])) ||
        qualified.compare(1, 2, ":\\") != 0) {
        Fail("a qualified path does not start with its drive's root", path);
    }
    for (char c : qualified) {
        if (std::islower(static_cast<unsigned char>(c)) || c == '/') {
            Fail("a qualified path is not upper case with backslashes", path);
        }
    }
    std::string_view rest = std::string_view(qualified).substr(3);
    while (!rest.empty()) {
        std::size_t end = rest.find('\\');
        std::string_view name = rest.substr(0, end);
        if (name.empty() || name == "." || name == "..") {
            Fail("a qualified path holds an empty, \".\" or \"..\" component", path);
        }
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    if (win16::QualifyDosPath(qualified.c_str()) != qualified) {
        Fail("a qualified path does not qualify to itself", path);
    }
}

void CheckHost(const std::string& host, const std::string& qualified, const std::string& path) {
    const Root& root = TheRoot();
    const std::string& drive = qualified[0] == 'C' ? root.driveC : root.driveD;
    if (host != drive && !host.starts_with(drive + "/")) {
        Fail("a host path lies outside its drive's folder", path);
    }
    std::string_view below = std::string_view(host).substr(drive.size());
    for (std::string_view bad : {"/./", "/../", "//"}) {
        if (below.find(bad) != std::string_view::npos) {
            Fail("a host path holds an empty, \".\" or \"..\" component", path);
        }
    }
    if (below.ends_with("/.") || below.ends_with("/..")) {
        Fail("a host path ends in \".\" or \"..\"", path);
    }
    std::optional<std::string> again = win16::DosToHostPath(qualified.c_str());
    if (!again || !SameIgnoringCase(*again, host)) {
        Fail("the qualified path names another host file", path);
    }
    if (!SameIgnoringCase(win16::HostToDosPath(host), qualified)) {
        Fail("a host path does not map back to its DOS path", path);
    }
}

void CheckPath(const std::string& path) {
    std::optional<std::string> qualified = win16::QualifyDosPath(path.c_str());
    std::optional<std::string> host = win16::DosToHostPath(path.c_str());
    if (!qualified) {
        if (host) {
            Fail("a path that does not qualify resolves", path);
        }
        return;
    }
    CheckQualified(*qualified, path);
    if (host) {
        CheckHost(*host, *qualified, path);
    }
}

void CheckChangeDirectory(const std::string& path) {
    std::optional<std::string> qualified = win16::QualifyDosPath(path.c_str());
    if (!win16::SetCurrentDosDirectory(path.c_str())) {
        return;
    }
    if (!qualified) {
        Fail("a path that does not qualify became the current directory", path);
    }
    const std::string current = win16::CurrentDosDirectory();
    if (current != *qualified) {
        Fail("the current directory is not the path made current", path);
    }
    const std::string expected = current + (current.ends_with("\\") ? "" : "\\") + "FILE.TXT";
    if (win16::QualifyDosPath("file.txt") != expected) {
        Fail("a bare name does not go on from the current directory", path);
    }
    if (win16::QualifyDosPath(current.substr(0, 2).c_str()) != current) {
        Fail("a drive alone does not name its current directory", path);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    TheRoot();
    win16::ResetCurrentDirectory();
    std::string_view input(reinterpret_cast<const char*>(data), size);
    for (std::size_t line = 0; line < MaxLines && !input.empty(); ++line) {
        std::size_t end = input.find('\n');
        std::string text(input.substr(0, end));
        input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
        text = text.c_str(); // the calls take C strings: a NUL ends the path
        if (!text.empty() && text[0] == '>') {
            CheckChangeDirectory(text.substr(1));
        } else {
            CheckPath(text);
        }
    }
    return 0;
}
