/*
 * Checks how the words after the program's name, and the window a saver framework hands over,
 * become a mode for the saver. The first test gives ParseSaverCommandLine one joined text; the
 * second gives ParseSaverArguments an argv and looks at the window, root flag and error text too.
 * Both walk a table, so a new spelling needs only a new row. The environment value is passed in as
 * an argument, so the process's own environment plays no part.
 */
#include "scrnsave/saver_library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The letters s and c count in either case, with a slash, a dash or nothing before them, but only
// as the entire text. Whatever matches nothing falls back to SetupUnowned, even " /s" with its
// leading blank.
TEST(SaverCommandLine, WholeTextIgnoringCase) {
    using win16::SaverMode;
    struct Row {
        const char* text;
        SaverMode mode;
    } rows[] = {
        {"/s", SaverMode::Run},
        {"-s", SaverMode::Run},
        {"s", SaverMode::Run},
        {"/S", SaverMode::Run},
        {"S", SaverMode::Run},
        {"/c", SaverMode::SetupOwned},
        {"-C", SaverMode::SetupOwned},
        {"c", SaverMode::SetupOwned},
        {"", SaverMode::SetupUnowned},
        {"/s x", SaverMode::SetupUnowned},
        {" /s", SaverMode::SetupUnowned},
        {"/p", SaverMode::SetupUnowned},
        {"/c:1234", SaverMode::SetupUnowned},
        {"--help", SaverMode::Help},
        {"--version", SaverMode::Version},
        {"--HELP", SaverMode::SetupUnowned}, // options keep their case; Windows never sent it
        {"--help /s", SaverMode::SetupUnowned},
        {"-h", SaverMode::Help}, // what a Linux user types first; Windows never sent it
        {"-H", SaverMode::SetupUnowned},
        {"--check", SaverMode::Check},
        {"--check /s", SaverMode::SetupUnowned},
        {"--end", SaverMode::End},
        {"--END", SaverMode::SetupUnowned},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(win16::ParseSaverCommandLine(row.text), row.mode) << '"' << row.text << '"';
    }
    // Arrays, because argv holds pointers to writable characters and a string literal cannot be
    // one.
    char program[] = "saver", first[] = "/s", second[] = "x";
    char* argv[] = {program, first, second};
    // The program's name is skipped and one blank joins the rest. The table above reads the
    // result, "/s x", as SetupUnowned, so a stray word turns a run into setup.
    EXPECT_EQ(win16::JoinArguments(3, argv), "/s x");
    EXPECT_EQ(win16::JoinArguments(1, argv), "");
}

// An id on the command line wins over the variable (44 over 0x99), and either wins over -root,
// whose flag then stays false. -window carries no id itself and depends on the variable.
TEST(SaverCommandLine, SaverFrameworkArguments) {
    using win16::SaverMode;
    struct Row {
        std::vector<std::string> args;
        const char* windowVariable; // $XSCREENSAVER_WINDOW, nullptr for unset
        SaverMode mode;
        bool root;
        // Written in decimal or, after 0x or 0X, in hex: 27262981 and 0x1A00005 are the same
        // window. X ids use only the low 29 bits, so 0x20000000 is refused, as is 0.
        win16::HostWindowId window;
        const char* error; // a part of the error text, for BadArguments
    } rows[] = {
        {{"-root"}, nullptr, SaverMode::Hosted, true, 0, ""},
        {{"--root"}, nullptr, SaverMode::Hosted, true, 0, ""},
        {{"-root", "--root"}, nullptr, SaverMode::Hosted, true, 0, ""},
        {{"--root"}, "0x1A00005", SaverMode::Hosted, false, 0x1A00005, ""},
        {{"-window"}, "27262981", SaverMode::Hosted, false, 27262981, ""},
        {{"-window-id", "0x2c"}, nullptr, SaverMode::Hosted, false, 0x2C, ""},
        {{"--window-id", "44"}, "0x99", SaverMode::Hosted, false, 44, ""},
        {{"-root", "-window-id", "0X1f"}, nullptr, SaverMode::Hosted, false, 0x1F, ""},
        {{}, "0x400008", SaverMode::Hosted, false, 0x400008, ""},
        {{"-window-id"}, nullptr, SaverMode::BadArguments, false, 0, "needs the window's id"},
        {{"-window-id", "0x"}, nullptr, SaverMode::BadArguments, false, 0, "\"0x\" is not"},
        {{"-window-id", "12abc"}, nullptr, SaverMode::BadArguments, false, 0, "is not a window"},
        {{"-window-id", "0"}, nullptr, SaverMode::BadArguments, false, 0, "is not a window"},
        {{"-window-id", "-5"}, nullptr, SaverMode::BadArguments, false, 0, "is not a window"},
        {{"-window-id", "0x20000000"}, nullptr, SaverMode::BadArguments, false, 0, "is not"},
        {{"-window-id", "99999999999999999999"},
         nullptr,
         SaverMode::BadArguments,
         false,
         0,
         "is not"},
        {{"-window"}, nullptr, SaverMode::BadArguments, false, 0, "-window needs a window"},
        {{"-root"}, "junk", SaverMode::BadArguments, false, 0, "XSCREENSAVER_WINDOW=\"junk\""},
        {{"-root", "/s"}, nullptr, SaverMode::BadArguments, false, 0, "\"/s\" cannot be mixed"},
        {{"-ROOT"}, nullptr, SaverMode::SetupUnowned, false, 0, ""},
        // Every Windows command line keeps its meaning, whatever the environment says.
        {{"/s"}, "0x400008", SaverMode::Run, false, 0, ""},
        {{"-s"}, nullptr, SaverMode::Run, false, 0, ""},
        {{"/c"}, "0x400008", SaverMode::SetupOwned, false, 0, ""},
        {{}, nullptr, SaverMode::SetupUnowned, false, 0, ""},
        {{}, "", SaverMode::SetupUnowned, false, 0, ""},
    };
    for (const Row& row : rows) {
        std::vector<std::string> words = row.args;
        // Done before any pointer is taken, since inserting moves the strings and would leave
        // earlier pointers dangling.
        words.insert(words.begin(), "kadenzo-saver");
        std::vector<char*> argv;
        std::string shown;
        for (std::string& word : words) {
            argv.push_back(word.data());
            shown += " " + word;
        }
        // A null variable cannot become a std::string, so it is left out of the trace. That also
        // tells the unset row from the one set to "".
        SCOPED_TRACE(shown + (row.windowVariable
                                  ? std::string(" with XSCREENSAVER_WINDOW=") + row.windowVariable
                                  : std::string()));
        // This argv has no closing null pointer, so the parser must stop by the count.
        win16::SaverArguments parsed = win16::ParseSaverArguments(static_cast<int>(argv.size()),
                                                                  argv.data(), row.windowVariable);
        EXPECT_EQ(parsed.mode, row.mode);
        EXPECT_EQ(parsed.rootWindow, row.root);
        EXPECT_EQ(parsed.hostWindow, row.window);
        // An empty expected text is found in any string, so this proves something only for
        // BadArguments rows; the next check catches an error text where none belongs.
        EXPECT_NE(parsed.error.find(row.error), std::string::npos) << parsed.error;
        EXPECT_EQ(parsed.error.empty(), row.mode != SaverMode::BadArguments);
    }
}

} // namespace
