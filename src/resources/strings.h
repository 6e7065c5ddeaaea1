// The program's string table.
#pragma once

#include "win16.h"

#include <cstddef>

extern const StringResource ProgramStrings[];
extern const std::size_t ProgramStringCount;
