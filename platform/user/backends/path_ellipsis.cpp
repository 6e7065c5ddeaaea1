#include "user/backends/path_ellipsis.h"

namespace win16::fltk_view {

std::string FitPath(const std::string& path, int width,
                    const std::function<int(const std::string&)>& measure) {
    const std::size_t first = path.find('\\');
    if (first == std::string::npos || measure(path) <= width) {
        return path;
    }
    // The drive and its root ("C:\"), then as many of the last names as fit after "...".
    const std::string head = path.substr(0, first + 1) + "...";
    std::size_t cut = path.find('\\', first + 1);
    while (cut != std::string::npos) {
        const std::string shown = head + path.substr(cut);
        if (measure(shown) <= width) {
            return shown;
        }
        cut = path.find('\\', cut + 1);
    }
    // Not even the file name fits beside the drive: "...\NAME", else the end of the name.
    std::string tail = path.substr(path.rfind('\\'));
    while (tail.size() > 1 && measure("..." + tail) > width) {
        tail.erase(0, 1);
    }
    return "..." + tail;
}

} // namespace win16::fltk_view
