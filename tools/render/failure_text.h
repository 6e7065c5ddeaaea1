// What kadenzo-render says when a song cannot be rendered: the program's own text for its error
// code, and the song behind it, since the program's text names none.
#pragma once

#include "common/error_codes.h"

#include <string>

// The program's own text for its error code, as its string table holds it.
std::string ErrorText(ErrorCode code);
// A failure that lies with the song file rather than the tool or the driver.
bool IsSongFault(ErrorCode code);
// The song behind a failure: its host path where the drive map reaches it outside the private
// root, else the DOS path as a playlist entry gives it.
std::string FailedSong(ErrorCode code);
