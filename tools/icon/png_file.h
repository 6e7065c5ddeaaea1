// A PNG file of an icon resource, for the desktop's menus: true colour, each icon pixel drawn as
// a square of `scale` pixels, so the art stays crisp at the sizes the menus ask for.
#pragma once

#include "user/resources.h"

#include <cstdint>
#include <string>
#include <vector>

namespace icontool {

// The file's bytes; empty, with the reason in *why, for a palette or row that does not describe
// the icon (a character with no colour, a row of the wrong length).
std::vector<uint8_t> IconToPng(const IconResource& icon, int scale, std::string* why);

} // namespace icontool
