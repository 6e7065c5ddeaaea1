// How large Kadenzo Notes draws on a screen: by the dots per inch the desktop sets for its
// fonts (the X resource Xft.dpi, which desktops write for HiDPI screens), else at 96 dpi.
#pragma once

#include <string>

namespace notes {

constexpr double BaseDpi = 96;

// The scale that `resources` (the X server's RESOURCE_MANAGER text, "name:\tvalue" lines) asks
// for: Xft.dpi / 96, kept between 1/2 and 4; 1 when it names no usable Xft.dpi.
double ScaleFromResources(const std::string& resources);

} // namespace notes
