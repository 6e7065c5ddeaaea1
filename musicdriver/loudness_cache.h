// The loudness of the fonts measured so far, kept in the user's state folder
// ($XDG_STATE_HOME/kadenzo/soundfont-loudness) so that each font is measured once. A font is
// known by its path, its size and the time it was last changed, so a font replaced under the
// same name is measured again. A line that cannot be read is measured again and written anew.
#pragma once

#include "font_loudness.h"

#include <optional>
#include <string>
#include <string_view>

namespace k3 {

std::optional<FontLoudness> CachedLoudness(const std::string& soundFont);
void RememberLoudness(const std::string& soundFont, const FontLoudness& loudness);

// The cache file's text and its reading, apart from the file for tests. `line` is one line
// without its end; false, with the defect in `defect`, when it is not one of ours.
struct CacheEntry {
    unsigned long long size = 0;
    long long changedNanos = 0;
    FontLoudness loudness;
    std::string path;
};
[[nodiscard]] bool ParseCacheLine(std::string_view line, CacheEntry& entry, std::string& defect);
std::string CacheLine(const CacheEntry& entry);

} // namespace k3
