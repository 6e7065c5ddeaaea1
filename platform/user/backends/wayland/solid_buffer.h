// Buffers of one colour in memory shared with the compositor, for surfaces that show nothing but
// a colour (the saver's black) or nothing at all (a clear surface that still holds the keyboard).
#pragma once

#include <wayland-client.h>

#include <cstdint>

namespace win16 {

// A width × height buffer of the 0xAARRGGBB colour, or nullptr when no shared memory can be
// had. The caller destroys it.
wl_buffer* SolidBuffer(wl_shm* shm, int width, int height, uint32_t argb);

} // namespace win16
