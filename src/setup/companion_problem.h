// Why the companion that SCREEN of CONTROL.INI names cannot start, and what to do, in one set of
// words for the saver's log, setup and kadenzo-check.
#pragma once

#include <string>

// What the user is told to do about any companion that cannot start.
constexpr const char* CompanionFix = "choose another companion in setup (kadenzo-saver /c)";

// For SCREEN's value (a command line: the program and its arguments), the reason the program
// cannot start followed by "; " and what to do; empty when it would start.
std::string CompanionProblem(const std::string& setting);
