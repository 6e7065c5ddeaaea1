/*
 * Makes wl_shm buffers out of anonymous memory files: one filled with a single colour, or one left
 * mapped for drawing. In both cases the file is sized and mapped, then handed to the compositor as
 * a pool from which one buffer covering all of it is cut. The pool and the descriptor are given up
 * at once, as the buffer keeps the memory alive. SolidBuffer also drops its mapping, while a
 * MappedBuffer keeps its own until FreeMappedBuffer.
 */
#include "user/backends/wayland/solid_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>

namespace win16 {

wl_buffer* SolidBuffer(wl_shm* shm, int width, int height, uint32_t argb) {
    if (width <= 0 || height <= 0) {
        return nullptr;
    }
    int stride = width * 4;
    // A 640 × 480 buffer has rows of 2560 bytes and takes 1,228,800 bytes, which the fill below
    // counts as 307,200 pixels.
    std::size_t size = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    int fd = memfd_create("kadenzo-surface", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        return nullptr;
    }
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        close(fd);
        return nullptr;
    }
    // The mapping must be shared: with a private one the colour would stay in this process and the
    // compositor would read zeros.
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    auto* pixels = static_cast<uint32_t*>(memory);
    std::fill(pixels, pixels + size / 4, argb);
    munmap(memory, size);
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<int32_t>(size));
    // The alpha channel counts only where the colour is not opaque; opaque black tells the
    // compositor that nothing below needs drawing.
    uint32_t format = (argb >> 24) == 0xFF ? WL_SHM_FORMAT_XRGB8888 : WL_SHM_FORMAT_ARGB8888;
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, format);
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

MappedBuffer MakeMappedBuffer(wl_shm* shm, int width, int height) {
    MappedBuffer made;
    if (width <= 0 || height <= 0) {
        return made;
    }
    std::size_t stride = static_cast<std::size_t>(width) * 4;
    std::size_t bytes = stride * static_cast<std::size_t>(height);
    int fd = memfd_create("kadenzo-picture-surface", MFD_CLOEXEC);
    if (fd < 0) {
        return made;
    }
    // Starting as MAP_FAILED lets a failed ftruncate and a failed mmap leave by the same path.
    void* memory = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(bytes)) == 0) {
        memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    if (memory == MAP_FAILED) {
        close(fd);
        return made;
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<int32_t>(bytes));
    made.buffer = wl_shm_pool_create_buffer(pool, 0, width, height, static_cast<int32_t>(stride),
                                            WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    made.pixels = static_cast<uint32_t*>(memory);
    made.bytes = bytes;
    made.stride = stride;
    made.width = width;
    made.height = height;
    return made;
}

void FreeMappedBuffer(MappedBuffer& buffer) {
    if (buffer.buffer != nullptr) {
        wl_buffer_destroy(buffer.buffer);
    }
    if (buffer.pixels != nullptr) {
        munmap(buffer.pixels, buffer.bytes);
    }
    // Back to the empty state, so a second call does nothing.
    buffer = MappedBuffer{};
}

} // namespace win16
