#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <strings.h>

namespace {

bool ParseCount(const char* text, unsigned low, unsigned high, unsigned& value) {
    char* end = nullptr;
    errno = 0;
    const unsigned long parsed = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || text[0] == '-' || parsed < low ||
        parsed > high) {
        return false;
    }
    value = static_cast<unsigned>(parsed);
    return true;
}

} // namespace

void PrintUsage(std::FILE* to) {
    std::fputs(
        "Usage: kadenzo-render [--songs N] [--soundfont F] [--quiet] [--max-minutes M] SONG "
        "OUTPUT\n"
        "Plays SONG (a .MID, .CMP, .TDK or .JKB file) through the Kadenzo program and its music\n"
        "driver on a virtual clock, as fast as the machine can, into OUTPUT: a WAV file when it\n"
        "ends in .wav, a Standard MIDI File when it ends in .mid.\n"
        "\n"
        "  --songs N        play N songs in a row (a playlist steps on, another song repeats)\n"
        "                   into OUTPUT-1, OUTPUT-2, ... before the extension (default 1)\n"
        "  --soundfont F    the General MIDI SoundFont for WAV output\n"
        "                   (default /usr/share/sounds/sf2/default-GM.sf2)\n"
        "  --quiet          no progress bar and no summary; errors are still reported\n"
        "  --max-minutes M  cut a song that has not ended after M minutes of music (default 60)\n"
        "  --help           show this text\n"
        "  --version        show the version\n",
        to);
}

ParseResult ParseRenderOptions(int argc, char** argv, RenderOptions& options, std::string& error) {
    std::string positional[2];
    int positionals = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                error = std::string(name) + " needs a value";
                return nullptr;
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            return ParseResult::Help;
        } else if (arg == "--version") {
            return ParseResult::Version;
        } else if (arg == "--quiet" || arg == "-q") {
            options.quiet = true;
        } else if (arg == "--songs") {
            const char* v = value("--songs");
            if (v == nullptr) {
                return ParseResult::Error;
            }
            if (!ParseCount(v, 1, 100000, options.songs)) {
                error = std::string("--songs takes a number from 1 to 100000, not ") + v;
                return ParseResult::Error;
            }
        } else if (arg == "--max-minutes") {
            const char* v = value("--max-minutes");
            if (v == nullptr) {
                return ParseResult::Error;
            }
            if (!ParseCount(v, 1, 100000, options.maxMinutes)) {
                error = std::string("--max-minutes takes a number from 1 to 100000, not ") + v;
                return ParseResult::Error;
            }
        } else if (arg == "--soundfont") {
            const char* v = value("--soundfont");
            if (v == nullptr) {
                return ParseResult::Error;
            }
            options.soundFont = v;
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg;
            return ParseResult::Error;
        } else if (positionals < 2) {
            positional[positionals++] = arg;
        } else {
            error = "too many arguments: " + arg;
            return ParseResult::Error;
        }
    }
    if (positionals < 2) {
        error = "SONG and OUTPUT are both needed";
        return ParseResult::Error;
    }
    options.song = positional[0];
    options.output = positional[1];
    const std::string extension = std::filesystem::path(options.output).extension().string();
    if (strcasecmp(extension.c_str(), ".wav") == 0) {
        options.kind = RenderOptions::Kind::Wave;
    } else if (strcasecmp(extension.c_str(), ".mid") == 0) {
        options.kind = RenderOptions::Kind::Midi;
    } else {
        error = "OUTPUT must end in .wav or .mid: " + options.output;
        return ParseResult::Error;
    }
    if (options.output.find('*') != std::string::npos) {
        error = "OUTPUT must not hold a '*': " + options.output;
        return ParseResult::Error;
    }
    return ParseResult::Run;
}

std::string SongOutputPath(const std::string& output, unsigned number, unsigned count) {
    if (count == 1) {
        return output;
    }
    const std::filesystem::path path(output);
    return (path.parent_path() /
            (path.stem().string() + "-" + std::to_string(number) + path.extension().string()))
        .string();
}
