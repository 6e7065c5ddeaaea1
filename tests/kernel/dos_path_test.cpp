#include "fixtures/special_files.h"
#include "fixtures/temp_root.h"
#include "kernel/host.h"
#include "kernel/kernel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Made on the host directly: through the drive map a name differing only in case would name
// the file that is already there.
void MakeHostFile(const std::string& hostPath) {
    std::ofstream(hostPath) << "x";
}

} // namespace

TEST(StartKernel, MakesAMissingRootWithItsDrives) {
    TempRoot temp;
    std::string fresh = temp.Folder() + "/new/root";
    ASSERT_TRUE(win16::StartKernel(fresh));
    EXPECT_TRUE(fs::is_directory(fresh + "/drive_c/WINDOWS/SYSTEM"));
    EXPECT_EQ(fs::read_symlink(fresh + "/dosdevices/c:"), "../drive_c");
    EXPECT_EQ(fs::read_symlink(fresh + "/dosdevices/z:"), "/");
    EXPECT_EQ(win16::CurrentDosDirectory(), "C:\\WINDOWS");
    EXPECT_EQ(win16::DriveLetters(), (std::vector<char>{'c', 'z'}));
    // A second start keeps what is there.
    fs::create_directory(fresh + "/drive_c/KADENZO3");
    ASSERT_TRUE(win16::StartKernel(fresh));
    EXPECT_TRUE(fs::is_directory(fresh + "/drive_c/KADENZO3"));
}

// The music folder becomes drive M:, so a song deep under it has a DOS path that fits a
// setting; user-dirs.dirs names it where it is not ~/Music, and a root's own M: stays.
TEST(StartKernel, MapsTheUsersMusicFolderAsDriveM) {
    TempRoot temp;
    // A home folder of over 100 characters: every Z: path below it is too long for a setting.
    const std::string home = temp.Folder() + "/" + std::string(100, 'L');
    const std::string config = home + "/.config";
    struct Row {
        const char* name;
        const char* userDirs; // user-dirs.dirs, or nullptr for none
        const char* made;     // the folder made below home, or nullptr for none
        const char* mapped;   // the folder M: leads to below home, or nullptr for no M:
    };
    const Row rows[] = {
        {"~/Music", nullptr, "Music", "Music"},
        {"user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n", "Tunes", "Tunes"},
        {"an absolute path", "# a comment\nXDG_MUSIC_DIR=\"HOMEFOLDER/Abs\"\n", "Abs", "Abs"},
        {"no music folder", nullptr, nullptr, nullptr},
        {"the home folder itself", "XDG_MUSIC_DIR=\"$HOME/\"\n", "Music", nullptr},
    };
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome != nullptr ? oldHome : "";
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string savedConfig = oldConfig != nullptr ? oldConfig : "";
    unsetenv("XDG_CONFIG_HOME");
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(home);
        fs::create_directories(config);
        setenv("HOME", home.c_str(), 1);
        if (row.userDirs != nullptr) {
            std::string text = row.userDirs;
            if (std::size_t at = text.find("HOMEFOLDER"); at != std::string::npos) {
                text.replace(at, 10, home);
            }
            std::ofstream(config + "/user-dirs.dirs") << text;
        }
        if (row.made != nullptr) {
            fs::create_directories(home + "/" + row.made + "/Game Music");
            std::ofstream(home + "/" + row.made + "/Game Music/opening.mid") << "x";
        }
        const std::string fresh = temp.Folder() + "/root" + std::to_string(n++);
        ASSERT_TRUE(win16::StartKernel(fresh));
        const std::vector<char> drives = win16::DriveLetters();
        if (row.mapped == nullptr) {
            EXPECT_EQ(drives, (std::vector<char>{'c', 'z'}));
            continue;
        }
        EXPECT_EQ(drives, (std::vector<char>{'c', 'm', 'z'}));
        const std::string song = home + "/" + row.mapped + "/Game Music/opening.mid";
        const std::string dos = win16::HostToDosPath(song);
        EXPECT_EQ(dos, "M:\\GAME MUSIC\\OPENING.MID");
        EXPECT_EQ(win16::DosToHostPath(dos.c_str()), song);
    }
    // An M: the root has already is the user's, whatever the music folder is now.
    fs::create_directories(home + "/Music");
    const std::string kept = temp.Folder() + "/kept";
    fs::create_directories(kept + "/dosdevices");
    fs::create_directories(temp.Folder() + "/elsewhere");
    fs::create_directory_symlink(temp.Folder() + "/elsewhere", kept + "/dosdevices/m:");
    ASSERT_TRUE(win16::StartKernel(kept));
    EXPECT_EQ(fs::read_symlink(kept + "/dosdevices/m:"), temp.Folder() + "/elsewhere");
    // A FIFO in user-dirs.dirs' place holds nothing up: it is no settings file, so ~/Music it is.
    fs::remove(config + "/user-dirs.dirs");
    if (std::optional<std::string> why = MakeNode(config + "/user-dirs.dirs", NodeKind::Fifo)) {
        ADD_FAILURE() << *why;
    }
    const std::string past = temp.Folder() + "/past-fifo";
    bool started = false;
    EXPECT_TRUE(ReturnsWithoutBlocking([&] { started = win16::StartKernel(past); },
                                       config + "/user-dirs.dirs"));
    EXPECT_TRUE(started);
    EXPECT_EQ(fs::read_symlink(past + "/dosdevices/m:"), home + "/Music");
    setenv("HOME", savedHome.c_str(), 1);
    if (!savedConfig.empty()) {
        setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    }
}

TEST(StartKernel, RefusesARootThatCannotBeMade) {
    TempRoot temp;
    temp.WriteText("C:\\PLAIN", "a file, not a folder");
    EXPECT_FALSE(win16::StartKernel(temp.HostPath("C:\\PLAIN") + "/root"));
}

TEST(DosToHostPath, ResolvesEachComponentWithoutRegardToCase) {
    TempRoot temp;
    temp.WriteText("C:\\Kadenzo3\\Songs\\Waltz.mid", "x");
    const std::string c = temp.Folder() + "/drive_c";
    MakeHostFile(c + "/Kadenzo3/Songs/waltz.MID"); // a second match differing in case
    MakeHostFile(c + "/Kadenzo3/exact.mid");
    MakeHostFile(c + "/Kadenzo3/EXACT.MID");
    struct Row {
        int line;
        const char* dos;
        std::optional<std::string> host;
    };
    const Row rows[] = {
        {1, "C:\\KADENZO3\\SONGS\\WALTZ.MID", c + "/Kadenzo3/Songs/Waltz.mid"}, // smallest name
        {2, "c:/kadenzo3/exact.mid", c + "/Kadenzo3/exact.mid"},                // exact first
        {3, "C:\\KADENZO3\\EXACT.MID", c + "/Kadenzo3/EXACT.MID"},
        {4, "C:\\KADENZO3\\NEW.INI", c + "/Kadenzo3/NEW.INI"}, // last component need not exist
        {5, "C:\\MISSING\\NEW.INI", std::nullopt},             // a folder on the way must
        {6, "C:\\KADENZO3\\.\\SONGS\\..\\EXACT.MID", c + "/Kadenzo3/EXACT.MID"},
        {7, "C:\\..\\..\\KADENZO3", c + "/Kadenzo3"}, // ".." stops at the drive's root
        {8, "Q:\\KADENZO3", std::nullopt},            // no such drive
        {9, "C:\\KADENZO3\\*.MID", std::nullopt},     // a wildcard names no file
        {10, "", std::nullopt},
        {11, "\\KADENZO3\\\\EXACT.MID", c + "/Kadenzo3/EXACT.MID"}, // current drive's root
        {12, "..\\KADENZO3", c + "/Kadenzo3"},                      // from C:\WINDOWS
        {13, "Z:\\", std::string("/")},
        {14, "C:", c + "/WINDOWS"}, // the current directory of the current drive
    };
    for (const Row& row : rows) {
        EXPECT_EQ(win16::DosToHostPath(row.dos), row.host) << "row " << row.line;
    }
}

TEST(HostToDosPath, TakesTheLongestDrive) {
    TempRoot temp;
    temp.MakeDirectory("C:\\Kadenzo3\\Songs");
    temp.AddDrive('d', temp.HostPath("C:\\KADENZO3"));
    const std::string c = temp.Folder() + "/drive_c";
    struct Row {
        int line;
        std::string host;
        std::string dos;
    };
    const Row rows[] = {
        {1, c + "/Kadenzo3/Songs/a.mid", "D:\\SONGS\\A.MID"},
        {2, c + "/WINDOWS/control.ini", "C:\\WINDOWS\\CONTROL.INI"},
        {3, c, "C:\\"},
        {4, "/usr/share/x.sf2", "Z:\\USR\\SHARE\\X.SF2"},
        {5, "/", "Z:\\"},
        {6, c + "/WINDOWS/../Kadenzo3", "D:\\"},
        // A name longer than the host allows cannot be looked up, and still maps to its place.
        {7, c + "/WINDOWS/" + std::string(300, 'n') + "/x",
         "C:\\WINDOWS\\" + std::string(300, 'N') + "\\X"},
    };
    win16::DriveLetters(); // the new drive is read from dosdevices
    for (const Row& row : rows) {
        EXPECT_EQ(win16::HostToDosPath(row.host), row.dos) << "row " << row.line;
    }
    EXPECT_EQ(win16::DriveLetters(), (std::vector<char>{'c', 'd', 'z'}));
}

TEST(QualifyDosPath, QualifiesAgainstTheCurrentDirectory) {
    TempRoot temp;
    temp.MakeDirectory("C:\\KADENZO3\\SONGS");
    ASSERT_TRUE(win16::SetCurrentDosDirectory("\\kadenzo3"));
    EXPECT_EQ(win16::CurrentDosDirectory(), "C:\\KADENZO3");
    struct Row {
        int line;
        const char* path;
        std::optional<std::string> qualified;
    };
    const Row rows[] = {
        {1, "song.mid", "C:\\KADENZO3\\SONG.MID"},
        {2, "songs\\a.mid", "C:\\KADENZO3\\SONGS\\A.MID"},
        {3, "..\\control.ini", "C:\\CONTROL.INI"},
        {4, "\\windows\\control.ini", "C:\\WINDOWS\\CONTROL.INI"},
        {5, "z:usr", "Z:\\USR"}, // another drive starts at its root
        {6, "q:\\x", std::nullopt},
        {7, "a?.mid", std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(win16::QualifyDosPath(row.path), row.qualified) << "row " << row.line;
    }
    EXPECT_FALSE(win16::SetCurrentDosDirectory("C:\\NOWHERE"));
    EXPECT_EQ(win16::CurrentDosDirectory(), "C:\\KADENZO3");
}

// Each row changes directory (or fails to), then qualifies "a" four ways: on C:, on D:, with no
// drive and from the current drive's root. Each drive goes on from where it was last left.
TEST(SetCurrentDosDirectory, EachDriveKeepsItsOwnDirectory) {
    TempRoot temp;
    temp.MakeDirectory("C:\\KADENZO3\\SONGS");
    temp.MakeDirectory("C:\\DATA\\MIDI");
    temp.AddDrive('d', temp.HostPath("C:\\DATA"));
    struct Row {
        int line;
        const char* set;
        bool ok;
        const char* current;
        const char* onC;      // "c:a"
        const char* onD;      // "d:a"
        const char* bare;     // "a"
        const char* fromRoot; // "\\a"
    };
    const Row rows[] = {
        {1, "C:\\KADENZO3", true, "C:\\KADENZO3", "C:\\KADENZO3\\A", "D:\\A", "C:\\KADENZO3\\A",
         "C:\\A"},
        {2, "D:\\MIDI", true, "D:\\MIDI", "C:\\KADENZO3\\A", "D:\\MIDI\\A", "D:\\MIDI\\A", "D:\\A"},
        {3, "C:SONGS", true, "C:\\KADENZO3\\SONGS", "C:\\KADENZO3\\SONGS\\A", "D:\\MIDI\\A",
         "C:\\KADENZO3\\SONGS\\A", "C:\\A"},
        {4, "D:", true, "D:\\MIDI", "C:\\KADENZO3\\SONGS\\A", "D:\\MIDI\\A", "D:\\MIDI\\A",
         "D:\\A"},
        {5, "D:\\NOWHERE", false, "D:\\MIDI", "C:\\KADENZO3\\SONGS\\A", "D:\\MIDI\\A",
         "D:\\MIDI\\A", "D:\\A"},
        {6, "Q:", false, "D:\\MIDI", "C:\\KADENZO3\\SONGS\\A", "D:\\MIDI\\A", "D:\\MIDI\\A",
         "D:\\A"},
        {7, "c:..", true, "C:\\KADENZO3", "C:\\KADENZO3\\A", "D:\\MIDI\\A", "C:\\KADENZO3\\A",
         "C:\\A"},
        {8, "..", true, "C:\\", "C:\\A", "D:\\MIDI\\A", "C:\\A", "C:\\A"},
        {9, "d:..", true, "D:\\", "C:\\A", "D:\\A", "D:\\A", "D:\\A"},
        {10, "\\DATA", false, "D:\\", "C:\\A", "D:\\A", "D:\\A", "D:\\A"}, // no D:\DATA
        {11, "C:", true, "C:\\", "C:\\A", "D:\\A", "C:\\A", "C:\\A"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(win16::SetCurrentDosDirectory(row.set), row.ok) << "row " << row.line;
        EXPECT_EQ(win16::CurrentDosDirectory(), row.current) << "row " << row.line;
        EXPECT_EQ(win16::QualifyDosPath("c:a"), row.onC) << "row " << row.line;
        EXPECT_EQ(win16::QualifyDosPath("d:a"), row.onD) << "row " << row.line;
        EXPECT_EQ(win16::QualifyDosPath("a"), row.bare) << "row " << row.line;
        EXPECT_EQ(win16::QualifyDosPath("\\a"), row.fromRoot) << "row " << row.line;
    }
    // A drive-relative name reaches the host through its drive's own directory.
    ASSERT_TRUE(win16::SetCurrentDosDirectory("D:\\MIDI"));
    ASSERT_TRUE(win16::SetCurrentDosDirectory("C:\\KADENZO3"));
    EXPECT_EQ(win16::DosToHostPath("d:x.mid"), temp.HostPath("C:\\DATA") + "/MIDI/x.mid");
    // A new start forgets every drive's directory.
    ASSERT_TRUE(win16::StartKernel(temp.Folder()));
    EXPECT_EQ(win16::CurrentDosDirectory(), "C:\\WINDOWS");
    EXPECT_EQ(win16::QualifyDosPath("d:a"), "D:\\A");
}

// The path fits with its NUL, fits exactly, or is one byte short: a short buffer is left as it
// was and the size needed is returned.
TEST(GetWindowsDirectory, CopiesOnlyWhatFits) {
    struct Row {
        int line;
        bool system;
        UINT size;
        UINT result;
        const char* text; // nullptr: untouched
    };
    const Row rows[] = {
        {1, false, 64, 10, "C:\\WINDOWS"},
        {2, false, 11, 10, "C:\\WINDOWS"},
        {3, false, 10, 11, nullptr},
        {4, false, 0, 11, nullptr},
        {5, true, 18, 17, "C:\\WINDOWS\\SYSTEM"},
        {6, true, 17, 18, nullptr},
    };
    for (const Row& row : rows) {
        char buffer[64];
        std::memset(buffer, '#', sizeof buffer);
        UINT result = row.system ? GetSystemDirectory(buffer, row.size)
                                 : GetWindowsDirectory(buffer, row.size);
        EXPECT_EQ(result, row.result) << "row " << row.line;
        if (row.text) {
            EXPECT_STREQ(buffer, row.text) << "row " << row.line;
        } else {
            EXPECT_EQ(buffer[0], '#') << "row " << row.line;
        }
        EXPECT_EQ(buffer[row.size < 63 ? row.size : 63], '#') << "row " << row.line;
    }
}

TEST(ListDosDirectory, ListsNamesWithTheirKind) {
    TempRoot temp;
    temp.WriteText("C:\\WINDOWS\\b.scr", "");
    temp.WriteText("C:\\WINDOWS\\A.SCR", "");
    temp.WriteText("C:\\WINDOWS\\.hidden", "");
    // Nodes that are no files are not listed at all.
    ASSERT_EQ(MakeNode(temp.HostPath("C:\\WINDOWS\\PIPE.SCR"), NodeKind::Fifo), std::nullopt);
    ASSERT_EQ(MakeNode(temp.HostPath("C:\\WINDOWS\\SOCKET.SCR"), NodeKind::Socket), std::nullopt);
    auto entries = win16::ListDosDirectory("c:\\windows");
    ASSERT_TRUE(entries);
    std::string listed;
    for (const win16::DosDirEntry& entry : *entries) {
        listed += entry.name + (entry.directory ? "/" : "") + (entry.hidden ? "~" : "") + " ";
    }
    EXPECT_EQ(listed, ".hidden~ A.SCR b.scr SYSTEM/ ");
    EXPECT_FALSE(win16::ListDosDirectory("C:\\NOWHERE"));
}

TEST(MatchesDosPattern, WildcardsIgnoreCase) {
    struct Row {
        int line;
        const char* name;
        const char* pattern;
        bool matches;
    };
    const Row rows[] = {
        {1, "FLYING.SCR", "*.SCR", true},
        {2, "flying.scr", "*.SCR", true},
        {3, "FLYING.SCRX", "*.SCR", false},
        {4, "README", "*.*", true},
        {5, "A.MID", "?.MID", true},
        {6, "AB.MID", "?.MID", false},
        {7, "SONG", "SONG.*", true},
        {8, "SONG.MID", "S*G.M?D", true},
        {9, "", "*", true},
        {10, "X", "", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(win16::MatchesDosPattern(row.name, row.pattern), row.matches)
            << "row " << row.line;
    }
}
