// Buffers in memory shared with the compositor: of one colour, for surfaces that show nothing but
// a colour (the saver's black) or nothing at all (a clear surface that still holds the keyboard),
// and kept mapped, for a picture drawn into them.
#pragma once

#include <wayland-client.h>

#include <cstddef>
#include <cstdint>

namespace win16 {

// A width × height buffer of the 0xAARRGGBB colour, or nullptr when no shared memory can be
// had. The caller destroys it.
wl_buffer* SolidBuffer(wl_shm* shm, int width, int height, uint32_t argb);

// A buffer whose pixels (XRGB8888, `stride` bytes a row) stay mapped for the program to draw
// in, and whether the compositor still reads it.
struct MappedBuffer {
    wl_buffer* buffer = nullptr;
    uint32_t* pixels = nullptr;
    std::size_t bytes = 0;
    std::size_t stride = 0;
    uint64_t held = 0; // the companion's frame its pixels hold (CopyOutputChanges); 0: none
    int width = 0, height = 0;
    bool busy = false; // attached, and not yet released by the compositor
};

// A width × height mapped buffer, or one whose buffer is nullptr when no shared memory can be
// had; FreeMappedBuffer gives back what it holds.
MappedBuffer MakeMappedBuffer(wl_shm* shm, int width, int height);
void FreeMappedBuffer(MappedBuffer& buffer);

} // namespace win16
