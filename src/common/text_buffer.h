// The size of the buffers that hold paths and settings.
#pragma once

#include "k3/control_ini.h"

#include <cstddef>

// Paths and setting values live in buffers of this size: 89 characters and the NUL.
constexpr std::size_t TextBufferSize = control_ini::SettingSize;
