/*
 * Recognises output names with a '*' and puts the song's number in its place: "song*.mid" and 3
 * give "song3.mid".
 */
#include "output_names.h"

namespace k3 {

bool IsPerSongPattern(const std::string& pattern) {
    return pattern.find('*') != std::string::npos;
}

std::string NumberedPath(const std::string& pattern, unsigned songNumber) {
    std::string path = pattern;
    const std::size_t star = path.find('*');
    if (star != std::string::npos) {
        path.replace(star, 1, std::to_string(songNumber));
    }
    return path;
}

} // namespace k3
