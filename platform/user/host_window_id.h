// The number of an X window that a saver framework hands to a saver, as it writes it on a
// command line (-window-id) or in $XSCREENSAVER_WINDOW: hexadecimal after 0x, else decimal.
// Header-only, so that the companion, which does not link the layer, reads it the same way.
#pragma once

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace win16 {

using HostWindowId = unsigned long;

// The environment variable in which a saver framework names the window to draw in, and in which
// the saver names its own to the companion it starts.
constexpr const char* HostWindowVariable = "XSCREENSAVER_WINDOW";

// X resource ids keep their top three bits clear, so anything larger is no window.
constexpr HostWindowId LargestHostWindowId = 0x1FFFFFFF;

// The id, or nullopt for text that is not a whole number of one of the two forms, for 0, and
// for numbers no X window can have.
inline std::optional<HostWindowId> ParseHostWindowId(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty() || text[0] == '+' || text[0] == '-') {
        return std::nullopt;
    }
    HostWindowId id = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id, base);
    if (error != std::errc() || end != text.data() + text.size() || id == 0 ||
        id > LargestHostWindowId) {
        return std::nullopt;
    }
    return id;
}

// The id as the variable carries it: "0x" and hexadecimal.
inline std::string FormatHostWindowId(HostWindowId id) {
    char text[2 + 2 * sizeof(HostWindowId) + 1];
    std::snprintf(text, sizeof text, "0x%lx", id);
    return text;
}

} // namespace win16
