// The harnesses' own case-blind comparison of names, as DOS compares them: ASCII letters match
// either case, every other byte only itself. Written apart from the layer's own, so that a
// harness checks the layer against it rather than against itself.
#pragma once

#include <cctype>
#include <cstddef>
#include <string_view>

inline bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}
