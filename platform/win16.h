// Everything the program sees of the platform: the Win16 KERNEL and USER calls of our layer.
#pragma once

#include "kernel/kernel.h"
#include "user/resources.h"
#include "user/user.h"
#include "win16types.h"
