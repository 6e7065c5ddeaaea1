// The screen savers of the Windows directory by their display names: the module description,
// the first entry of the NE header's non-resident name table, read with every length checked.
#include "control_panel/desktop_dialog.h"
#include "desktop_saver.h"
#include "kernel/host.h"
#include "kernel/kernel.h"
#include "savers/ne_layout.h"

#include <cstdint>
#include <fstream>

namespace win16 {
namespace {

constexpr std::size_t LongestSaverFile = 1 << 20; // savers are small; a name table lies early

std::optional<uint32_t> ReadLittle(std::ifstream& in, std::size_t at, int bytes, std::size_t end) {
    if (at + static_cast<std::size_t>(bytes) > end) {
        return std::nullopt;
    }
    in.seekg(static_cast<std::streamoff>(at));
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        int c = in.get();
        if (c == EOF) {
            return std::nullopt;
        }
        value |= static_cast<uint32_t>(c) << (8 * i);
    }
    return value;
}

} // namespace

std::string SaverDisplayName(const std::string& hostPath) {
    std::ifstream in(hostPath, std::ios::binary);
    if (!in) {
        return {};
    }
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    if (size <= 0) {
        return {};
    }
    std::size_t end = std::min<std::size_t>(static_cast<std::size_t>(size), LongestSaverFile);
    std::optional<uint32_t> header = ReadLittle(in, ne_layout::NeOffsetField, 2, end);
    std::optional<uint32_t> table =
        header ? ReadLittle(in, *header + ne_layout::NonResidentTableField, 4, end) : std::nullopt;
    std::optional<uint32_t> length = table ? ReadLittle(in, *table, 1, end) : std::nullopt;
    if (!length || *table + 1 + *length > end) {
        return {};
    }
    std::string text(*length, '\0');
    in.read(text.data(), static_cast<std::streamsize>(*length));
    std::size_t colon = text.find(':');
    if (!in || colon == std::string::npos) {
        return {};
    }
    std::size_t start = colon + 1;
    while (start < text.size() && text[start] == ' ') {
        ++start;
    }
    return text.substr(start);
}

std::vector<ListedSaver> ListScreenSavers() {
    char windows[260];
    UINT length = GetWindowsDirectory(windows, sizeof windows);
    std::vector<ListedSaver> savers;
    if (length == 0 || length >= sizeof windows) {
        return savers;
    }
    std::string folder = windows;
    std::optional<std::vector<DosDirEntry>> entries = ListDosDirectory(folder.c_str());
    if (!entries) {
        return savers;
    }
    std::optional<std::string> ourSaver = OurSaverFile();
    for (const DosDirEntry& entry : *entries) {
        if (entry.directory || !MatchesDosPattern(entry.name.c_str(), "*.SCR")) {
            continue;
        }
        std::string dosPath = folder + "\\" + entry.name;
        std::optional<std::string> host = DosToHostPath(dosPath.c_str());
        std::string name = host ? SaverDisplayName(*host) : std::string();
        if (name.empty()) {
            continue;
        }
        // Whatever cannot be the desktop's saver is not offered: a file whose program is
        // missing, or a companion with no saver of ours to show it.
        DesktopRole role = DesktopRoleOf(dosPath, ourSaver);
        if (role != DesktopRole::Unusable) {
            savers.push_back({name, dosPath, role == DesktopRole::Companion});
        }
    }
    return savers;
}

} // namespace win16
