/*
 * Turns the saver's arguments and a window variable into one SaverArguments, whose mode tells the
 * caller what to do. ParseSaverArguments chooses between two grammars: a framework argument, or
 * the variable alone on an empty command line, leads to ParseFrameworkArguments, and everything
 * else is joined into one text for ParseSaverCommandLine. The functions share no state. A refused
 * framework line comes back as BadArguments with its reason in error, and nothing is printed while
 * parsing.
 */
#include "kernel/kernel.h"
#include "scrnsave/saver_library.h"

#include <cstring>
#include <string_view>

namespace win16 {
namespace {

// The framework's spellings; XScreenSaver 6 writes "--root" in its own program list.
bool IsFrameworkArgument(std::string_view arg) {
    // Only one dash is dropped, so "--root" matches as "-root" but "---root" does not.
    if (arg.substr(0, 2) == "--") {
        arg.remove_prefix(1);
    }
    return arg == "-root" || arg == "-window" || arg == "-window-id";
}

SaverArguments Bad(std::string error) {
    SaverArguments result;
    result.mode = SaverMode::BadArguments;
    result.error = std::move(error);
    return result;
}

SaverArguments InHostWindow(HostWindowId window) {
    SaverArguments result;
    result.mode = SaverMode::Hosted;
    result.hostWindow = window;
    return result;
}

// The sources rank: an id on the line, then windowVariable, then the root window. The loop checks
// the whole line before any is used, so a stray argument after a good id still fails.
SaverArguments ParseFrameworkArguments(int argc, char** argv, const char* windowVariable) {
    bool root = false;
    std::optional<HostWindowId> given;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (!IsFrameworkArgument(arg)) {
            return Bad("\"" + std::string(arg) +
                       "\" cannot be mixed with -root, -window or -window-id");
        }
        // The argument still has its one or two dashes here, so comparing its end covers both
        // spellings.
        if (arg.ends_with("-window-id")) {
            if (i + 1 >= argc) {
                return Bad("-window-id needs the window's id");
            }
            // Stepping i past the id keeps the loop from refusing it as a stray argument. When the
            // option is repeated, the last id wins.
            given = ParseHostWindowId(argv[++i]);
            if (!given) {
                return Bad("\"" + std::string(argv[i]) +
                           "\" is not a window id (0x1A00005 or a decimal number)");
            }
        } else if (arg.ends_with("-root")) {
            root = true;
        }
    }
    if (given) {
        return InHostWindow(*given);
    }
    // The variable outranks -root, and a malformed one is an error even then. With an id on the
    // line it is never looked at.
    if (windowVariable != nullptr && *windowVariable != '\0') {
        std::optional<HostWindowId> window = ParseHostWindowId(windowVariable);
        if (!window) {
            return Bad("XSCREENSAVER_WINDOW=\"" + std::string(windowVariable) +
                       "\" is not a window id");
        }
        return InHostWindow(*window);
    }
    // An empty line gets here only with a variable set, which has returned above, so what is left
    // is -window alone.
    if (!root) {
        return Bad("-window needs a window: give -window-id ID or set XSCREENSAVER_WINDOW");
    }
    SaverArguments result;
    result.mode = SaverMode::Hosted;
    result.rootWindow = true;
    return result;
}

} // namespace

// The text is compared as a whole: "/S" runs the saver, while "/s /c" matches nothing and opens
// setup.
SaverMode ParseSaverCommandLine(const char* text) {
    if (text == nullptr) {
        return SaverMode::SetupUnowned;
    }
    // Compared with their case, as Linux programs compare options.
    if (lstrcmp(text, "--help") == 0 || lstrcmp(text, "-h") == 0) {
        return SaverMode::Help;
    }
    if (lstrcmp(text, "--version") == 0) {
        return SaverMode::Version;
    }
    if (lstrcmp(text, "--check") == 0) {
        return SaverMode::Check;
    }
    if (lstrcmp(text, "--end") == 0) {
        return SaverMode::End;
    }
    for (const char* run : {"/s", "-s", "s"}) {
        if (lstrcmpi(text, run) == 0) {
            return SaverMode::Run;
        }
    }
    for (const char* setup : {"/c", "-c", "c"}) {
        if (lstrcmpi(text, setup) == 0) {
            return SaverMode::SetupOwned;
        }
    }
    return SaverMode::SetupUnowned;
}

void PrintSaverHelp(std::FILE* to) {
    std::fputs(
        "Usage: kadenzo-saver [/s | /c | --check]\n"
        "       kadenzo-saver -root | -window | -window-id ID\n"
        "Kadenzo, a music screen saver: a black screen, a song from disk played through its\n"
        "music driver, and a companion screen saver drawing while the music plays.\n"
        "\n"
        "  /s, -s, s   run the saver; a key, a mouse button or a mouse movement ends it\n"
        "  /c, -c, c   open the setup dialog to choose the song and the companion\n"
        "              (any other argument, or none, opens it too, as on Windows)\n"
        "  -root, --root, -window, -window-id ID\n"
        "              run in a saver framework's window (XScreenSaver, xsecurelock): the\n"
        "              window ID, else $XSCREENSAVER_WINDOW, else the root window for -root;\n"
        "              with an empty command line, $XSCREENSAVER_WINDOW alone does the same\n"
        "  --check     say what would go wrong at the next start, and what to do; needs no\n"
        "              display, changes nothing, and ends with \"ready\" (exit 0) or not (1)\n"
        "  --end       end the saver that runs with /s, and come back once it has gone\n"
        "              (for an idle tool's resume command); nothing when none runs\n"
        "  -h, --help  show this text\n"
        "  --version   show the version\n"
        "\n"
        "Settings live in C:\\WINDOWS\\CONTROL.INI of the Windows root: $KADENZO_ROOT, or\n"
        "~/.local/share/kadenzo. What goes wrong while it runs is kept in\n"
        "$XDG_STATE_HOME/kadenzo/kadenzo.log (~/.local/state/kadenzo/kadenzo.log).\n"
        "See kadenzo-saver(1).\n",
        to);
}

void PrintSaverVersion(std::FILE* to) {
    // KADENZO_VERSION has to be a string literal, since it is joined to its neighbours at compile
    // time.
    std::fputs("kadenzo-saver " KADENZO_VERSION "\n", to);
}

// Skips argv[0] and gives an empty text when nothing follows it. Quoting is lost: the single
// argument "a b" reads the same as a and b.
std::string JoinArguments(int argc, char** argv) {
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            text += ' ';
        }
        text += argv[i];
    }
    return text;
}

SaverArguments ParseSaverArguments(int argc, char** argv, const char* windowVariable) {
    for (int i = 1; i < argc; ++i) {
        // One framework argument anywhere claims the whole line, so "/s -root" is refused with
        // "/s" named, not run.
        if (IsFrameworkArgument(argv[i])) {
            return ParseFrameworkArguments(argc, argv, windowVariable);
        }
    }
    // Only an empty line lets the variable decide; with "/s" the saver runs as usual even where
    // the variable is set.
    if (argc <= 1 && windowVariable != nullptr && *windowVariable != '\0') {
        return ParseFrameworkArguments(argc, argv, windowVariable);
    }
    SaverArguments result;
    result.mode = ParseSaverCommandLine(JoinArguments(argc, argv).c_str());
    return result;
}

} // namespace win16
