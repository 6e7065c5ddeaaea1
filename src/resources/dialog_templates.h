// The program's dialog templates.
#pragma once

#include "win16.h"

#include <cstddef>

extern const DialogTemplate* const ProgramDialogs[];
extern const std::size_t ProgramDialogCount;
