// What the idle timer makes of WIN.INI's ScreenSaveActive and ScreenSaveTimeOut and SYSTEM.INI's
// SCRNSAVE.EXE: the values as written, the defaults for absent keys, and a named defect (with
// the default in its place) for each value that cannot be meant.
#include "fixtures/temp_root.h"
#include "idle/idle_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using win16::IdleSettings;
using win16::ReadIdleSettings;

TEST(IdleSettings, KeysAsWrittenDefaultsAndDefects) {
    const IdleSettings defaults;
    const std::string longSaver = "[boot]\r\nSCRNSAVE.EXE=C:\\" + std::string(300, 'A') + "\r\n";
    struct Row {
        int line;
        const char* winIni;    // nullptr: no WIN.INI at all
        const char* systemIni; // nullptr: no SYSTEM.INI at all
        bool active;
        int timeout;
        std::string saver;
        const char* defect; // a phrase of the one defect reported, or nullptr for none
    };
    const Row rows[] = {
        {1, nullptr, nullptr, true, 600, defaults.saver, nullptr},
        {2, "[Windows]\r\nscreensaveactive = 0 \r\nSCREENSAVETIMEOUT=120\r\n",
         "[BOOT]\r\nscrnsave.exe=C:\\WINDOWS\\STARS.SCR\r\n", false, 120, "C:\\WINDOWS\\STARS.SCR",
         nullptr},
        {3, "[windows]\r\nScreenSaveActive=1\r\n", "[boot]\r\nshell=progman.exe\r\n", true, 600,
         defaults.saver, nullptr},
        {4, "[windows]\r\nScreenSaveTimeOut=2\r\n", nullptr, true, 2, defaults.saver, nullptr},
        {5, "[windows]\r\nScreenSaveActive=yes\r\n", nullptr, true, 600, defaults.saver,
         "ScreenSaveActive=yes is not 0 or 1"},
        {6, "[windows]\r\nScreenSaveTimeOut=10 min\r\n", nullptr, true, 600, defaults.saver,
         "ScreenSaveTimeOut=10 min is not a number of seconds"},
        {7, "[windows]\r\nScreenSaveTimeOut=0\r\n", nullptr, true, 600, defaults.saver,
         "ScreenSaveTimeOut=0 is not a number of seconds above 0"},
        {8, "[windows]\r\nScreenSaveTimeOut=-5\r\n", nullptr, true, 600, defaults.saver,
         "ScreenSaveTimeOut=-5 is not"},
        {9, "[windows]\r\nScreenSaveTimeOut=\r\n", nullptr, true, 600, defaults.saver,
         "ScreenSaveTimeOut= is not"},
        {10, "[windows]\r\nScreenSaveTimeOut=32767\r\n", nullptr, true, 32767, defaults.saver,
         nullptr},
        {11, "[windows]\r\nScreenSaveTimeOut=32768\r\n", nullptr, true, 32767, defaults.saver,
         "longer than the X server can count"},
        {12, "[windows]\r\nScreenSaveTimeOut=99999999999999999999\r\n", nullptr, true, 600,
         defaults.saver, "is not a number of seconds"},
        {13, nullptr, "[boot]\r\nSCRNSAVE.EXE=\r\n", false, 600, "",
         "SCRNSAVE.EXE is empty: no screen saver is chosen"},
        {14, nullptr, "[boot]\r\nSCRNSAVE.EXE=C:\\MY SAVER.SCR\r\n", true, 600, defaults.saver,
         "holds a blank"},
        {15, nullptr, longSaver.c_str(), true, 600, defaults.saver,
         "longer than a DOS path can be"},
        {16, "[windows]\r\nScreenSaveActive=\"0\"\r\n", nullptr, false, 600, defaults.saver,
         nullptr}, // quotes around a value are dropped, as Windows drops them
    };
    for (const Row& row : rows) {
        TempRoot root;
        if (row.winIni) {
            root.WriteText("C:\\WINDOWS\\WIN.INI", row.winIni);
        }
        if (row.systemIni) {
            root.WriteText("C:\\WINDOWS\\SYSTEM.INI", row.systemIni);
        }
        IdleSettings settings = ReadIdleSettings();
        EXPECT_EQ(settings.active, row.active) << "row " << row.line;
        EXPECT_EQ(settings.timeoutSeconds, row.timeout) << "row " << row.line;
        EXPECT_EQ(settings.saver, row.saver) << "row " << row.line;
        if (!row.defect) {
            EXPECT_TRUE(settings.defects.empty())
                << "row " << row.line << ": " << settings.defects.front();
            continue;
        }
        ASSERT_EQ(settings.defects.size(), 1u) << "row " << row.line;
        EXPECT_NE(settings.defects[0].find(row.defect), std::string::npos)
            << "row " << row.line << ": " << settings.defects[0];
    }
}

// The files are read afresh at every call, so a change is seen without a restart.
TEST(IdleSettings, AChangedFileIsReadAgain) {
    TempRoot root;
    root.WriteText("C:\\WINDOWS\\WIN.INI", "[windows]\r\nScreenSaveTimeOut=60\r\n");
    EXPECT_EQ(ReadIdleSettings().timeoutSeconds, 60);
    root.WriteText("C:\\WINDOWS\\WIN.INI", "[windows]\r\nScreenSaveTimeOut=90\r\n");
    EXPECT_EQ(ReadIdleSettings().timeoutSeconds, 90);
}

} // namespace
