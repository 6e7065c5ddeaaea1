// What the driver has to tell the user goes to the program's problem log (standard error, and
// kadenzo.log and the journal when the program keeps them), one line at a time.
#pragma once

#include "log/problem_log.h"

namespace k3 {

using kadenzo::SayProblem;

} // namespace k3
