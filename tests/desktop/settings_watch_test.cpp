// The watch on WIN.INI and SYSTEM.INI, without a display: every way a profile can change is seen
// (replaced, written in place, through a symbolic link whose target is edited or replaced, in a
// Windows directory that was itself replaced), a change elsewhere is not, and a watch that is lost
// says so and comes back once the folder is there again.
#include "fixtures/temp_root.h"
#include "idle/settings_watch.h"
#include "kernel/host.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Whether the watch reports a change within `limit`.
bool ChangeSeen(win16::SettingsWatch& watch, std::chrono::milliseconds limit) {
    // The deadline bounds the whole wait, because events that are no profile change may end poll
    // early any number of times.
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        // The descriptor is asked for on each turn, and poll's result is not looked at:
        // ProfilesChanged() decides, at the latest every 50 ms.
        pollfd fd{watch.Descriptor(), POLLIN, 0};
        poll(&fd, 1, 50);
        if (watch.ProfilesChanged()) {
            return true;
        }
    }
    return false;
}

void Write(const fs::path& path, const std::string& text) {
    // The stream is a temporary, so the text is flushed and the file closed before Write returns.
    // An existing file is emptied and refilled under the same identity, and a symbolic link is
    // followed to its target.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// As a profile write replaces a file: a new one renamed over it.
void Replace(const fs::path& path, const std::string& text) {
    // The new file is made in the same folder, so the rename stays within one file system and
    // swaps the name in one step. The path then leads to a different file from before.
    Write(path.string() + ".new", text);
    fs::rename(path.string() + ".new", path);
}

TEST(SettingsWatch, SeesEveryWayAProfileChangesAndNothingElse) {
    struct Row {
        const char* name;
        // prepare runs before the watch exists, so its work is not taken for a change; change runs
        // once the watch is complete.
        std::function<void(const fs::path& windows, const fs::path& elsewhere)> prepare, change;
        bool seen;
    };
    auto linkWinIni = [](const fs::path& windows, const fs::path& elsewhere) {
        Write(elsewhere / "win.ini", "[windows]\r\n");
        // create_symlink throws if the name is taken, so the plain WIN.INI has to go first.
        fs::remove(windows / "WIN.INI");
        fs::create_symlink(elsewhere / "win.ini", windows / "WIN.INI");
    };
    auto nothing = [](const fs::path&, const fs::path&) {};
    const Row rows[] = {
        {"WIN.INI replaced", nothing,
         [](const fs::path& w, const fs::path&) { Replace(w / "WIN.INI", "[windows]\r\nA=1\r\n"); },
         true},
        {"SYSTEM.INI written in place", nothing,
         [](const fs::path& w, const fs::path&) { Write(w / "SYSTEM.INI", "[boot]\r\n"); }, true},
        {"a win.ini in another case", nothing,
         [](const fs::path& w, const fs::path&) {
             // Where file names are case-sensitive, WIN.INI and win.ini are two files, so the
             // first is removed to leave a single profile.
             fs::remove(w / "WIN.INI");
             Write(w / "win.ini", "[windows]\r\n");
         },
         true},
        {"another file of the folder", nothing,
         [](const fs::path& w, const fs::path&) { Write(w / "CONTROL.INI", "[Kadenzo]\r\n"); },
         false},
        {"C:\\WINDOWS replaced by another folder", nothing,
         [](const fs::path& w, const fs::path&) {
             // The old folder lives on as .OLD, so a watch that stayed with it would miss what
             // happens under the path from now on. The SYSTEM.INI write at the end of the row
             // lands in the new folder and tests this.
             fs::rename(w, w.string() + ".OLD");
             fs::create_directory(w);
             Write(w / "WIN.INI", "[windows]\r\n");
         },
         true},
        {"a linked WIN.INI's target edited in place", linkWinIni,
         [](const fs::path&, const fs::path& e) { Write(e / "win.ini", "[windows]\r\nB=2\r\n"); },
         true},
        {"a linked WIN.INI's target replaced", linkWinIni,
         [](const fs::path&, const fs::path& e) { Replace(e / "win.ini", "[windows]\r\n"); }, true},
        {"a file beside a linked WIN.INI's target", linkWinIni,
         [](const fs::path&, const fs::path& e) { Write(e / "notes.txt", "x"); }, false},
        {"the far end of two links edited",
         [](const fs::path& w, const fs::path& e) {
             // The chain runs from WIN.INI through middle.ini to deeper/real.ini, three folders in
             // all. The edit touches just the last one, so the watch has to follow every link to
             // its end.
             fs::create_directory(e / "deeper");
             Write(e / "deeper" / "real.ini", "[windows]\r\n");
             fs::create_symlink(e / "deeper" / "real.ini", e / "middle.ini");
             fs::remove(w / "WIN.INI");
             fs::create_symlink(e / "middle.ini", w / "WIN.INI");
         },
         [](const fs::path&, const fs::path& e) { Write(e / "deeper" / "real.ini", "[x]\r\n"); },
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempRoot root;
        root.WriteText("C:\\WINDOWS\\WIN.INI", "[windows]\r\n");
        root.WriteText("C:\\WINDOWS\\SYSTEM.INI", "[boot]\r\n");
        const fs::path windows = root.HostPath("C:\\WINDOWS");
        const fs::path elsewhere = fs::path(root.Folder()) / "elsewhere";
        fs::create_directory(elsewhere);
        row.prepare(windows, elsewhere);
        // The watch takes a function for the folder, not a fixed path. It is built after prepare,
        // so it finds the links already in place.
        win16::SettingsWatch watch([] { return win16::DosToHostPath("C:\\WINDOWS"); });
        ASSERT_TRUE(watch.Complete());
        row.change(windows, elsewhere);
        // A change that is seen ends the wait at once, so the long limit costs time just on
        // failure. A row that expects nothing waits out its full 300 ms.
        EXPECT_EQ(ChangeSeen(watch, std::chrono::milliseconds(row.seen ? 3000 : 300)), row.seen);
        // And the next change is seen too, in the folder and through the links as they are now.
        if (row.seen) {
            Write(windows / "SYSTEM.INI", "[boot]\r\nAgain=1\r\n");
            EXPECT_TRUE(ChangeSeen(watch, std::chrono::milliseconds(3000))) << "the next change";
        }
    }
}

TEST(SettingsWatch, AWatchThatIsLostSaysSoAndComesBackWithItsFolder) {
    TempRoot root;
    root.WriteText("C:\\WINDOWS\\SYSTEM.INI", "[boot]\r\n");
    const fs::path windows = root.HostPath("C:\\WINDOWS");
    const fs::path elsewhere = fs::path(root.Folder()) / "elsewhere";
    fs::create_directory(elsewhere);
    Write(elsewhere / "win.ini", "[windows]\r\n");
    fs::create_symlink(elsewhere / "win.ini", windows / "WIN.INI");
    win16::SettingsWatch watch([] { return win16::DosToHostPath("C:\\WINDOWS"); });
    ASSERT_TRUE(watch.Complete());

    // This takes the target and its folder together, while WIN.INI stays behind as a link to
    // nothing.
    fs::remove_all(elsewhere);
    EXPECT_TRUE(ChangeSeen(watch, std::chrono::milliseconds(3000)));
    EXPECT_FALSE(watch.Complete()) << "the link's folder is gone, and its watch with it";
    // As long as the folder is missing, Retry has nothing to put a watch on and reports false.
    EXPECT_FALSE(watch.Retry());
    fs::create_directory(elsewhere);
    Write(elsewhere / "win.ini", "[windows]\r\nScreenSaveTimeOut=2\r\n");
    EXPECT_TRUE(watch.Retry()) << "complete again: the caller reads the settings again";
    // A write after Retry proves that the watch on the link's folder works again, beyond its own
    // word that it is complete.
    Write(elsewhere / "win.ini", "[windows]\r\n");
    EXPECT_TRUE(ChangeSeen(watch, std::chrono::milliseconds(3000)));

    // The Windows directory gone: its parent sees it come back.
    fs::rename(windows, windows.string() + ".OLD");
    EXPECT_TRUE(ChangeSeen(watch, std::chrono::milliseconds(3000)));
    EXPECT_FALSE(watch.Complete());
    // No Retry is called this time: handling the parent's event is enough to make the watch
    // complete again. The new folder is empty, so absent profiles do not count against Complete().
    fs::create_directory(windows);
    EXPECT_TRUE(ChangeSeen(watch, std::chrono::milliseconds(3000))) << "its parent saw it made";
    EXPECT_TRUE(watch.Complete());
}

} // namespace
