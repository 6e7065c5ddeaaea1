// The one road every problem a Kadenzo program meets takes to the user: the line goes to
// standard error as it stands and, once the program has opened the log, also to
// $XDG_STATE_HOME/kadenzo/kadenzo.log and to the journal, each stamped with the time and the
// program's name. A saver started by the desktop has nobody at its terminal; the log is where
// the user finds what went wrong. It needs nothing of the Win16 layer, so the companion, which
// does not link the layer, writes to the same log.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kadenzo {

// From now on problems also go to the log file and the journal, named `program`
// ("kadenzo-saver"). Programs a user runs at a terminal (kadenzo-render, kadenzo-ini) never
// call it: what they say is read where it is said.
void OpenProblemLog(std::string_view program);
// Back to standard error alone (for tests).
void CloseProblemLog();

// While set, every problem line goes to `tap` alone, and nowhere else: a program that checks the
// settings on the user's demand (kadenzo-saver --check) gathers what the calls it makes would
// say. Empty: back to the usual roads.
void SetProblemTap(std::function<void(std::string_view line)> tap);

// One line about a problem; a trailing newline is added where the text has none. Never fails:
// a log that cannot be written loses that line's copy, never the program's run. A file in the
// log's place that is not a regular file, or a log that is full and cannot be moved aside, ends
// the file's copies for the rest of the run, said once on standard error.
void ReportProblem(std::string_view line);
// The same, printf-style.
void SayProblem(const char* format, ...) __attribute__((format(printf, 1, 2)));

// $XDG_STATE_HOME/kadenzo/kadenzo.log, or ~/.local/state/kadenzo/kadenzo.log; empty when
// neither variable is set.
std::string ProblemLogPath();

// Past this size the log is moved to kadenzo.log.1 (replacing the older one) and begun anew,
// so the two files together never hold much more than twice this.
constexpr std::size_t ProblemLogLimit = 256 * 1024;
// A longer line is cut here (and says how much it lost), so that no one line, whatever a caller
// passes in, pushes the others out of both files or floods a terminal.
constexpr std::size_t LongestProblemLine = 2048;

} // namespace kadenzo
