// The size of the buffers that hold paths and settings.
#pragma once

#include <cstddef>

// Paths and setting values live in buffers of this size: 89 characters and the NUL.
constexpr std::size_t TextBufferSize = 90;
