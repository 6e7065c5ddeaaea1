// CONTROL.INI, which holds the song and the companion, can be there and still not be read (no
// permission, a folder or a FIFO in its place). Then every setting reads as "nothing chosen",
// so the saver, setup and kadenzo-check say the one cause, in the same words, with its fix.
#pragma once

#include <string>

// The line that says why CONTROL.INI cannot be read and what to do, without the program's name
// before it; empty when it can be read. A file that does not exist is a problem only where
// missingCounts (a new root has none until setup or the first start writes it).
std::string SettingsFileProblem(bool missingCounts);
