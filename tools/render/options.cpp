/*
 * Turns the command line into RenderOptions in one pass from left to right, then checks what the
 * pass gathered. Options take effect as they are met, while SONG and OUTPUT wait in a small array
 * until the scan ends, so they may stand before, between or after the options. The first fault
 * ends the parse with its reason in error, and options may then be half filled, so they are fit
 * for use only after ParseResult::Run. SongOutputPath later gives each song of a run its own file
 * name.
 */
#include "options.h"

#include "k3/driver_keys.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <strings.h>

namespace {

// Reads a whole decimal number from low to high, both included, and leaves value untouched on
// failure.
[[nodiscard]] bool ParseCount(const char* text, unsigned low, unsigned high, unsigned& value) {
    char* end = nullptr;
    errno = 0;
    const unsigned long parsed = std::strtoul(text, &end, 10);
    // The first character must be a digit because strtoul itself would skip blanks and accept a
    // sign, turning "-1" into a huge number. errno is cleared beforehand since strtoul sets it on
    // overflow but does not reset it on success.
    if (!std::isdigit(static_cast<unsigned char>(text[0])) || *end != '\0' || errno != 0 ||
        parsed < low || parsed > high) {
        return false;
    }
    value = static_cast<unsigned>(parsed);
    return true;
}

// KEY=VALUE naming a key of [Driver] that the render does not set itself; false, with the reason
// in `error`, otherwise.
[[nodiscard]] bool ParseDriverKey(const std::string& text, RenderOptions& options,
                                  std::string& error) {
    // Only the first '=' divides key from value, so the value may hold more of them, or be empty.
    // Without any '=', key is the whole text and the next check refuses it.
    const std::size_t equals = text.find('=');
    const std::string key = text.substr(0, equals);
    if (equals == std::string::npos || key.empty()) {
        error = "--set takes KEY=VALUE, not " + text;
        return false;
    }
    for (const k3_ini::DriverKey& known : k3_ini::DriverKeys) {
        if (strcasecmp(known.name, key.c_str()) != 0) {
            continue;
        }
        // These keys are refused here, before anything is stored, because OUTPUT and --soundfont
        // already decide them.
        if (known.id == k3_ini::DriverKeyId::Output || known.id == k3_ini::DriverKeyId::WaveFile ||
            known.id == k3_ini::DriverKeyId::MidiFile ||
            known.id == k3_ini::DriverKeyId::SoundFont) {
            error = "--set " + key + " is the render's own (OUTPUT and --soundfont choose it)";
            return false;
        }
        // The key is stored in the table's spelling, not the user's: "gain=0.6" is kept under the
        // name as DriverKeys writes it. A key given twice adds a second entry rather than
        // replacing the first.
        options.driverKeys.emplace_back(known.name, text.substr(equals + 1));
        return true;
    }
    error = "--set " + key + ": the driver has no such key (man kadenzo-saver lists them)";
    return false;
}

} // namespace

// The defaults and limits in this text are written out by hand, so a change to an option's default
// must be made here as well.
void PrintUsage(std::FILE* to) {
    std::fputs(
        "Usage: kadenzo-render [--songs N] [--soundfont F] [--quiet] [--max-minutes M]\n"
        "                     [--set KEY=VALUE]... SONG OUTPUT\n"
        "Plays SONG (a .MID, .CMP, .TDK or .JKB file) through the Kadenzo program and its music\n"
        "driver on a virtual clock, as fast as the machine can, into OUTPUT: a WAV file when it\n"
        "ends in .wav, a Standard MIDI File when it ends in .mid.\n"
        "\n"
        "  --songs N        play N songs in a row (a playlist steps on, another song repeats)\n"
        "                   into OUTPUT-1, OUTPUT-2, ... before the extension (default 1)\n"
        "  --soundfont F    the General MIDI font for WAV output, SF2, SF3 or DLS (default\n"
        "                   /usr/share/sounds/sf2/default-GM.sf2, else sf3/default-GM.sf3)\n"
        "  --quiet          no progress bar and no summary; errors are still reported\n"
        "  --max-minutes M  cut a song that has not ended after M minutes of music (default 60)\n"
        "  --set KEY=VALUE  a key of the driver's [Driver] section in K3.INI for this render,\n"
        "                   such as MusicMinutes=1 or Gain=0.6; may be given more than once\n"
        "  --help           show this text\n"
        "  --version        show the version\n",
        to);
}

// Returns at once for --help and --version, so nothing after them is looked at, but a fault before
// them still wins: "--bogus --help" is an error.
ParseResult ParseRenderOptions(int argc, char** argv, RenderOptions& options, std::string& error) {
    std::string positional[2];
    int positionals = 0;
    bool onlyPositionals = false; // after "--"
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A lone "-" and an empty argument count as positionals, not options.
        if (onlyPositionals || arg == "-" || arg.empty() || arg[0] != '-') {
            // Checked before the store, which keeps the index inside the two-element array.
            if (positionals == 2) {
                error = "too many arguments: " + arg + " (SONG and OUTPUT are all it takes)";
                return ParseResult::Error;
            }
            positional[positionals++] = arg;
            continue;
        }
        if (arg == "--") {
            onlyPositionals = true;
            continue;
        }
        // GNU style: "--songs=3" is "--songs 3".
        std::optional<std::string> attached;
        // Only long options are split, at their first '=': "--set=Gain=0.6" becomes "--set" with
        // "Gain=0.6" attached, while "-q=1" stays whole and ends as an unknown option.
        if (const std::size_t equals = arg.find('='); arg.starts_with("--") && equals != arg.npos) {
            attached = arg.substr(equals + 1);
            arg.resize(equals);
        }
        // Gives the attached value, else takes the next argument and moves i past it, so it may be
        // called only once for an option. The next argument is taken whatever it looks like:
        // "--soundfont --quiet" names a font called "--quiet".
        auto value = [&]() -> std::optional<std::string> {
            if (attached) {
                return attached;
            }
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return std::nullopt;
            }
            return std::string(argv[++i]);
        };
        // A new option with a value must be added here too, or its "=value" form is refused and
        // its branch below is not reached.
        const bool takesValue =
            arg == "--songs" || arg == "--max-minutes" || arg == "--soundfont" || arg == "--set";
        if (attached && !takesValue) {
            error = arg + " takes no value";
            return ParseResult::Error;
        }
        if (arg == "--help" || arg == "-h") {
            return ParseResult::Help;
        } else if (arg == "--version") {
            return ParseResult::Version;
        } else if (arg == "--quiet" || arg == "-q") {
            options.quiet = true;
        } else if (takesValue) {
            const std::optional<std::string> v = value();
            if (!v) {
                return ParseResult::Error;
            }
            // Whatever is neither --soundfont nor --set is a count here, so the last branch has
            // only --songs and --max-minutes to tell apart.
            if (arg == "--soundfont") {
                options.soundFont = *v;
            } else if (arg == "--set") {
                if (!ParseDriverKey(*v, options, error)) {
                    return ParseResult::Error;
                }
            } else if (!ParseCount(v->c_str(), 1, 100000,
                                   arg == "--songs" ? options.songs : options.maxMinutes)) {
                error = arg + " takes a number of " + (arg == "--songs" ? "songs" : "minutes") +
                        ": a whole number from 1 to 100000, not " + *v;
                return ParseResult::Error;
            }
        } else {
            error = "unknown option " + arg;
            return ParseResult::Error;
        }
    }
    if (positionals < 2) {
        error = "SONG and OUTPUT are both needed";
        return ParseResult::Error;
    }
    options.song = positional[0];
    options.output = positional[1];
    // The extension alone chooses the kind of output, in either case: "Song.WAV" is a wave file. A
    // bare ".wav" has no extension by the rules of std::filesystem and is refused.
    const std::string extension = std::filesystem::path(options.output).extension().string();
    if (strcasecmp(extension.c_str(), ".wav") == 0) {
        options.kind = RenderOptions::Kind::Wave;
    } else if (strcasecmp(extension.c_str(), ".mid") == 0) {
        options.kind = RenderOptions::Kind::Midi;
    } else {
        error = "OUTPUT must end in .wav or .mid: " + options.output;
        return ParseResult::Error;
    }
    // The whole path is searched, so a '*' in a directory name is refused as well.
    if (options.output.find('*') != std::string::npos) {
        error = "OUTPUT must not hold a '*': " + options.output;
        return ParseResult::Error;
    }
    return ParseResult::Run;
}

// Puts the song's number between stem and extension: "out/song.wav" as number 2 of 3 gives
// "out/song-2.wav". A single song keeps the name just as given. Only the last extension is split
// off, so "a.b.mid" becomes "a.b-2.mid".
std::string SongOutputPath(const std::string& output, unsigned number, unsigned count) {
    if (count == 1) {
        return output;
    }
    const std::filesystem::path path(output);
    return (path.parent_path() /
            (path.stem().string() + "-" + std::to_string(number) + path.extension().string()))
        .string();
}
