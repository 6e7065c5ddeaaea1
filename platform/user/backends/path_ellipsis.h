// A path too wide for its static control, shown as a Windows static with a path ellipsis shows
// it: the drive and the last names kept, the middle given as "...", so that the end, which tells
// the file, is always seen (C:\...\GAME MUSIC\OPENING.MID).
#pragma once

#include <functional>
#include <string>

namespace win16::fltk_view {

// `measure` gives a text's width in pixels; the result fits `width` wherever any form of the
// path can. A text that fits, or holds no backslash, is given back as it stands.
std::string FitPath(const std::string& path, int width,
                    const std::function<int(const std::string&)>& measure);

} // namespace win16::fltk_view
