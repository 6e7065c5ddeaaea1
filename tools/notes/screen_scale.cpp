/*
 * Walks the resource text line by line and turns the first Xft.dpi line into a drawing scale; that
 * line decides alone, even when its value cannot be used.
 */
#include "screen_scale.h"

#include <algorithm>
#include <cstdlib>

namespace notes {

double ScaleFromResources(const std::string& resources) {
    constexpr const char* Name = "Xft.dpi:";
    for (std::size_t at = 0; at < resources.size();) {
        std::size_t end = resources.find('\n', at);
        if (end == std::string::npos) {
            end = resources.size();
        }
        const std::string line = resources.substr(at, end - at);
        at = end + 1;
        if (line.compare(0, std::char_traits<char>::length(Name), Name) != 0) {
            continue;
        }
        const std::string value = line.substr(std::char_traits<char>::length(Name));
        char* stop = nullptr;
        const double dpi = std::strtod(value.c_str(), &stop);
        // Written as !(dpi > 0) so that a NaN from strtod is refused too.
        if (stop == value.c_str() || !(dpi > 0)) {
            return 1.0;
        }
        while (*stop == ' ' || *stop == '\t' || *stop == '\r') {
            ++stop;
        }
        if (*stop != '\0') {
            return 1.0; // a value with more after its number is not one we understand
        }
        // 192 dpi gives 2.0; 24 dpi would give 0.25 and is raised to 0.5.
        return std::clamp(dpi / BaseDpi, 0.5, 4.0);
    }
    return 1.0;
}

} // namespace notes
