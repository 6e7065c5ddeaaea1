// The saver's icon.
#pragma once

#include "win16.h"

extern const IconResource SaverIcon;
