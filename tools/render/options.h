// The command line of kadenzo-render.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

struct RenderOptions {
    unsigned songs = 1;
    std::string soundFont; // empty: the driver's default
    bool quiet = false;
    unsigned maxMinutes = 60; // a song not over after this much music is cut
    std::string song;         // host path
    std::string output;       // host path, .wav or .mid
    enum class Kind { Wave, Midi } kind = Kind::Wave;
    // --set KEY=VALUE: keys of the driver's [Driver] section for this render, in order.
    std::vector<std::pair<std::string, std::string>> driverKeys;
};

enum class ParseResult { Run, Help, Version, Error };

// Fills `options`; on Error `error` says what was wrong.
ParseResult ParseRenderOptions(int argc, char** argv, RenderOptions& options, std::string& error);
void PrintUsage(std::FILE* to);
// The one line that follows a usage error.
constexpr const char* TryHelp = "Try 'kadenzo-render --help' for more information.";

// OUTPUT for song `number` of `count`: OUTPUT itself for one song, else OUTPUT-number before
// the extension.
std::string SongOutputPath(const std::string& output, unsigned number, unsigned count);
