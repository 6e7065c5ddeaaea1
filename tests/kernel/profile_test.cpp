// Behaviour that Windows documents or that its profile tests show; where our own choice fills a
// gap (names holding a line break are refused), the row says so.
#include "fixtures/temp_root.h"
#include "kernel/host.h"
#include "kernel/kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const Sample = "; settings of the saver\r\n"
                           "[Kadenzo]\r\n"
                           "SONG=C:\\KADENZO3\\WALTZ.MID\r\n"
                           "  Screen  =  C:\\WINDOWS\\FLYING.SCR  \r\n"
                           "Quoted=\"  spaced  \"\r\n"
                           "Single='x'\r\n"
                           "Half=\"open\r\n"
                           "Empty=\r\n"
                           "NoEquals\r\n"
                           "; Commented=yes\r\n"
                           "Dup=first\r\n"
                           "Dup=second\r\n"
                           "\r\n"
                           "[ Spaced Section ]\r\n"
                           "key = v\r\n"
                           "[kadenzo]\r\n"
                           "Later=hidden\r\n";

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string Get(const char* section, const char* key, const char* def, int size = 90,
                const char* file = "CONTROL.INI") {
    std::string buffer(static_cast<std::size_t>(size) + 8, '#');
    int count = GetPrivateProfileString(section, key, def, buffer.data(), size, file);
    return std::to_string(count) + ":" + buffer.substr(0, static_cast<std::size_t>(count));
}

} // namespace

TEST(GetPrivateProfileString, FindsValuesAsWindowsDoes) {
    TempRoot temp;
    temp.WriteText("C:\\WINDOWS\\CONTROL.INI", Sample);
    struct Row {
        int line;
        const char* section;
        const char* key;
        const char* def;
        int size;
        int count;
        const char* text; // what precedes the NUL written at buffer[count]
    };
    const Row rows[] = {
        {1, "Kadenzo", "SONG", "X", 90, 21, "C:\\KADENZO3\\WALTZ.MID"},
        {2, "KADENZO", "song", "X", 90, 21, "C:\\KADENZO3\\WALTZ.MID"},       // names ignore case
        {3, " Kadenzo ", " Screen ", "X", 90, 21, "C:\\WINDOWS\\FLYING.SCR"}, // blanks dropped
        {4, "Kadenzo", "Quoted", "X", 90, 10, "  spaced  "}, // matching quotes dropped
        {5, "Kadenzo", "Single", "X", 90, 1, "x"},
        {6, "Kadenzo", "Half", "X", 90, 5, "\"open"}, // an unmatched quote stays
        {7, "Kadenzo", "Empty", "X", 90, 0, ""},      // key= is an empty value, not missing
        {8, "Kadenzo", "NoEquals", "X", 90, 1, "X"},  // a line without '=' names no key
        {9, "Kadenzo", "; Commented", "X", 90, 1, "X"},
        {10, "Kadenzo", "Dup", "X", 90, 5, "first"}, // the first of two keys counts
        {11, "Spaced Section", "KEY", "X", 90, 1, "v"},
        {12, "Kadenzo", "Later", "X", 90, 1, "X"}, // only the first same-named section counts
        {13, "Missing", "SONG", "X", 90, 1, "X"},
        {14, "Kadenzo", "Missing", "\\KADENZO3\\", 90, 10, "\\KADENZO3\\"},
        {15, "Kadenzo", "Missing", nullptr, 90, 0, ""},
        {16, "Kadenzo", "Missing", "X  ", 90, 1, "X"}, // a default's trailing blanks go
        {17, "Kadenzo", "SONG", "X", 1, 0, ""},
        {18, "Kadenzo", "SONG", "X", 21, 20, "C:\\KADENZO3\\WALTZ.MI"},  // one short: cut
        {19, "Kadenzo", "SONG", "X", 22, 21, "C:\\KADENZO3\\WALTZ.MID"}, // exact fit
        {20, "Kadenzo", "Missing", "DEFAULT", 4, 3, "DEF"},              // defaults cut alike
        {21, "Kadenzo", "", "X", 90, 1, "X"},
    };
    for (const Row& row : rows) {
        std::string buffer(100, '#');
        int count = GetPrivateProfileString(row.section, row.key, row.def, buffer.data(), row.size,
                                            "CONTROL.INI");
        EXPECT_EQ(count, row.count) << "row " << row.line;
        EXPECT_EQ(buffer.substr(0, static_cast<std::size_t>(count)), row.text)
            << "row " << row.line;
        EXPECT_EQ(buffer[static_cast<std::size_t>(count)], '\0') << "row " << row.line;
        EXPECT_EQ(buffer[static_cast<std::size_t>(row.size)], '#') << "row " << row.line;
    }
    // Size 0 writes nothing at all.
    char untouched = '#';
    EXPECT_EQ(GetPrivateProfileString("Kadenzo", "SONG", "X", &untouched, 0, "CONTROL.INI"), 0);
    EXPECT_EQ(untouched, '#');
}

TEST(GetPrivateProfileString, FileNamesAndMissingFiles) {
    TempRoot temp;
    temp.WriteText("C:\\Kadenzo3\\k3.ini", "[Kadenzo]\r\nMIDIDLL=K3_MULTI.DLL\r\n");
    temp.WriteText("C:\\WINDOWS\\K3.INI", "[Kadenzo]\r\nMIDIDLL=WRONG.DLL\r\n");
    ASSERT_TRUE(win16::SetCurrentDosDirectory("C:\\KADENZO3"));
    struct Row {
        int line;
        const char* file;
        const char* expected;
    };
    const Row rows[] = {
        {1, "C:\\KADENZO3\\K3.INI", "12:K3_MULTI.DLL"},
        {2, "K3.INI", "9:WRONG.DLL"},         // a bare name is in the Windows directory
        {3, ".\\K3.INI", "12:K3_MULTI.DLL"},  // a relative path is not
        {4, "C:\\KADENZO3\\NONE.INI", "1:D"}, // missing file: the default
        {5, "Q:\\K3.INI", "1:D"},             // no such drive: the default
        {6, "C:\\KADENZO3", "1:D"},           // a folder reads as no file
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Get("Kadenzo", "MIDIDLL", "D", 90, row.file), row.expected) << "row " << row.line;
    }
}

TEST(GetPrivateProfileString, EveryLineEndingReadsAlike) {
    const std::string sample = Sample;
    struct Row {
        int line;
        std::string text;
    };
    const Row files[] = {
        {1, sample},
        {2, Replace(sample, "\r\n", "\n")},
        {3, Replace(sample, "\r\n", "\r")},
        {4, Replace(sample, "\r\n", "\n\r\n")},   // blank lines between all
        {5, sample.substr(0, sample.size() - 2)}, // no line end at the end of the file
    };
    for (const Row& file : files) {
        TempRoot temp;
        temp.WriteText("C:\\WINDOWS\\CONTROL.INI", file.text);
        EXPECT_EQ(Get("Kadenzo", "SONG", "X"), "21:C:\\KADENZO3\\WALTZ.MID")
            << "file " << file.line;
        EXPECT_EQ(Get("Kadenzo", "Screen", "X"), "21:C:\\WINDOWS\\FLYING.SCR")
            << "file " << file.line;
        EXPECT_EQ(Get("Spaced Section", "key", "X"), "1:v") << "file " << file.line;
        EXPECT_EQ(Get("kadenzo", "Later", "X"), "1:X") << "file " << file.line;
    }
}

TEST(GetPrivateProfileString, BadBytesAreReadSafely) {
    std::string binary;
    for (int i = 0; i < 4096; ++i) {
        binary += static_cast<char>((i * 37) & 0xFF);
    }
    const std::string longValue(10000, 'v');
    struct Row {
        int line;
        std::string text;
        std::string expected;
    };
    const Row rows[] = {
        {1, binary, "1:X"},
        {2, binary + "\n[Kadenzo]\nSONG=A.MID\n" + binary, "5:A.MID"},
        {3, "[Kadenzo]\nSONG=" + longValue, "89:" + longValue.substr(0, 89)},
        {4, "[Kadenzo]\n" + std::string(10000, 'k') + "=1\nSONG=B.MID", "5:B.MID"},
        {5, "[Kadenzo", "1:X"},                                    // a section header cut short
        {6, std::string("[Kadenzo]\nSONG=C\0D.MID\n", 24), "1:C"}, // a NUL ends the value
        {7, "", "1:X"},
        {8, "[Kadenzo]", "1:X"},
        {9, "[Kadenzo]\n=nameless\nSONG", "1:X"},
    };
    for (const Row& row : rows) {
        TempRoot temp;
        temp.WriteText("C:\\WINDOWS\\CONTROL.INI", row.text);
        EXPECT_EQ(Get("Kadenzo", "SONG", "X"), row.expected) << "row " << row.line;
    }
}

// A NULL key lists the section's keys, a NULL section the sections: each name ends with a NUL
// and the list with one more. A list that does not fit is cut and ends in two NULs.
TEST(GetPrivateProfileString, ListsKeysAndSections) {
    TempRoot temp;
    temp.WriteText("C:\\WINDOWS\\CONTROL.INI",
                   "[Kadenzo]\r\nSONG=a\r\nNoEquals\r\n SCREEN = b\r\n[Other]\r\n");
    using namespace std::string_literals;
    struct Row {
        int line;
        const char* section;
        int size;
        int count;
        std::string bytes; // buffer[0 .. count] and the NUL after it
    };
    const Row rows[] = {
        {1, "Kadenzo", 90, 12, "SONG\0SCREEN\0\0"s},
        {2, "kadenzo", 13, 12, "SONG\0SCREEN\0\0"s}, // exact fit
        {3, "Kadenzo", 12, 10, "SONG\0SCREE\0\0"s},  // one short: cut, two NULs at the end
        {4, "Kadenzo", 6, 4, "SONG\0\0"s},
        {5, "Kadenzo", 2, 0, "\0\0"s},
        {6, "Kadenzo", 1, 0, "\0"s},
        {7, "Other", 90, 0, "\0"s},   // a section without keys
        {8, "Missing", 90, 0, "\0"s}, // no such section
        {9, nullptr, 90, 14, "Kadenzo\0Other\0\0"s},
    };
    for (const Row& row : rows) {
        std::string buffer(100, '#');
        int count = GetPrivateProfileString(row.section, nullptr, "X", buffer.data(), row.size,
                                            "CONTROL.INI");
        EXPECT_EQ(count, row.count) << "row " << row.line;
        EXPECT_EQ(buffer.substr(0, row.bytes.size()), row.bytes) << "row " << row.line;
        EXPECT_EQ(buffer[static_cast<std::size_t>(row.size)], '#') << "row " << row.line;
    }
}

// A write changes the one line it means and keeps every other byte of the file as it was.
TEST(WritePrivateProfileString, ChangesOnlyWhatItMeans) {
    const std::string before = "; comment\r\n"
                               "[Kadenzo]\r\n"
                               "  Song = old  \r\n"
                               "NoEquals\r\n"
                               "\r\n"
                               "[Other]\r\n"
                               "x=1\r\n";
    struct Row {
        int line;
        const char* section;
        const char* key;
        const char* value;
        std::string after;
    };
    const Row rows[] = {
        {1, "KADENZO", "SONG", "C:\\NEW.MID",
         Replace(before, "  Song = old  ", "Song=C:\\NEW.MID")}, // the file's spelling stays
        {2, "Kadenzo", "SCREEN", "  X  ",
         Replace(before, "NoEquals\r\n", "NoEquals\r\nSCREEN=X\r\n")},
        {3, "Kadenzo", "Empty", "", Replace(before, "NoEquals\r\n", "NoEquals\r\nEmpty=\r\n")},
        {4, "New", "k", "v", before + "\r\n[New]\r\nk=v\r\n"}, // appended after a blank line
        {5, "Kadenzo", "song", nullptr, Replace(before, "  Song = old  \r\n", "")},
        {6, "Kadenzo", nullptr, nullptr,
         Replace(before, "[Kadenzo]\r\n  Song = old  \r\nNoEquals\r\n\r\n", "")},
        {7, "Kadenzo", "Missing", nullptr, before}, // nothing to delete
        {8, "Missing", nullptr, nullptr, before},
        {9, "Other", "x", "2", Replace(before, "x=1", "x=2")},
    };
    for (const Row& row : rows) {
        TempRoot temp;
        temp.WriteText("C:\\WINDOWS\\CONTROL.INI", before);
        EXPECT_EQ(WritePrivateProfileString(row.section, row.key, row.value, "CONTROL.INI"), TRUE)
            << "row " << row.line;
        EXPECT_EQ(temp.ReadText("C:\\WINDOWS\\CONTROL.INI"), row.after) << "row " << row.line;
    }
}

TEST(WritePrivateProfileString, MakesMissingFilesAndKeepsLineEndings) {
    struct Row {
        int line;
        std::string before; // empty: no file
        std::string after;
    };
    const Row rows[] = {
        {1, "", "[Kadenzo]\r\nSONG=A.MID\r\n"},
        {2, "[Kadenzo]\nSCREEN=X\n", "[Kadenzo]\nSCREEN=X\nSONG=A.MID\n"},
        {3, "[Kadenzo]\rSCREEN=X", "[Kadenzo]\rSCREEN=X\rSONG=A.MID\r"}, // no end at the end
        {4, "; only a comment", "; only a comment\r\n\r\n[Kadenzo]\r\nSONG=A.MID\r\n"},
        {5, "[Kadenzo]\nSONG=old", "[Kadenzo]\nSONG=A.MID"},
    };
    for (const Row& row : rows) {
        TempRoot temp;
        if (!row.before.empty()) {
            temp.WriteText("C:\\WINDOWS\\CONTROL.INI", row.before);
        }
        EXPECT_EQ(WritePrivateProfileString("Kadenzo", "SONG", "A.MID", "control.ini"), TRUE)
            << "row " << row.line;
        EXPECT_EQ(temp.ReadText("C:\\WINDOWS\\CONTROL.INI"), row.after) << "row " << row.line;
        EXPECT_EQ(Get("Kadenzo", "SONG", "X"), "5:A.MID") << "row " << row.line;
    }
}

// In a file that mixes endings, a line that ends in a lone CR straight before a blank line that
// ends in an LF would read back as one line with a CRLF, and the blank line would be lost. A line
// the write adds takes a CRLF there, so every other byte stays; where a deleted line leaves the
// two side by side, the blank line gains a CR before its own LF, the one byte no choice can spare.
TEST(WritePrivateProfileString, AnEditNeverJoinsALoneCrToTheNextBlankLine) {
    struct Row {
        int line;
        const char* section;
        const char* key;
        const char* value; // nullptr: the key is deleted
        std::string before;
        std::string after;
    };
    const Row rows[] = {
        {1, "Kadenzo", "SONG", "A.MID", "[Driver]\nA=1\r",
         "[Driver]\nA=1\r\r\n[Kadenzo]\nSONG=A.MID\n"},
        {2, "Kadenzo", "SONG", "A.MID", "; c\r[Kadenzo]\r\n\n",
         "; c\r[Kadenzo]\r\nSONG=A.MID\r\n\n"},
        {3, "Kadenzo", "SONG", nullptr, "[Kadenzo]\nA=1\rSONG=x\n\n", "[Kadenzo]\nA=1\r\r\n"},
        // The first line's lone CR is the file's ending for new lines.
        {4, "Old", "A", "2", "[Old]\rJ=1\n\n[New]", "[Old]\rJ=1\nA=2\r\n\n[New]"},
        {5, "Old", "A", "2", "[Old]\rJ=1\n\n\n[New]", "[Old]\rJ=1\nA=2\r\n\n\n[New]"},
        {6, "Kadenzo", "SONG", nullptr, "[Kadenzo]\nA=1\rSONG=x\n\n\n[B]",
         "[Kadenzo]\nA=1\r\r\n\n[B]"},
        // Nothing to keep apart: the file's own ending.
        {7, "Old", "A", "2", "[Old]\rJ=1\r\r[New]", "[Old]\rJ=1\rA=2\r\r[New]"},
    };
    for (const Row& row : rows) {
        TempRoot temp;
        temp.WriteText("C:\\WINDOWS\\CONTROL.INI", row.before);
        EXPECT_EQ(WritePrivateProfileString(row.section, row.key, row.value, "CONTROL.INI"), TRUE)
            << "row " << row.line;
        EXPECT_EQ(temp.ReadText("C:\\WINDOWS\\CONTROL.INI"), row.after) << "row " << row.line;
    }
}

// Whatever would change the shape of the file, or has nowhere to go, is refused and the file
// is left exactly as it was.
TEST(WritePrivateProfileString, RefusesAndLeavesTheFileAlone) {
    const std::string before = "[Kadenzo]\r\nSONG=A.MID\r\n";
    struct Row {
        int line;
        const char* section;
        const char* key;
        const char* value;
        const char* file;
    };
    const Row rows[] = {
        {1, "Kadenzo", "SONG", "B.MID\r\n[Evil]", "CONTROL.INI"}, // our choice: no line breaks
        {2, "Kadenzo", "SO\nNG", "B", "CONTROL.INI"},
        {3, "Kad]enzo", "SONG", "B", "CONTROL.INI"},
        {4, "Kadenzo", "SO=NG", "B", "CONTROL.INI"},
        {5, "Kadenzo", "  ", "B", "CONTROL.INI"},
        {6, "", "SONG", "B", "CONTROL.INI"},
        {7, nullptr, "SONG", "B", "CONTROL.INI"},
        {8, "Kadenzo", "SONG", "B", "C:\\NOWHERE\\CONTROL.INI"}, // the folder is missing
        {9, "Kadenzo", "SONG", "B", "Q:\\CONTROL.INI"},
        {10, "Kadenzo", "SONG", "B", ""},
    };
    for (const Row& row : rows) {
        TempRoot temp;
        temp.WriteText("C:\\WINDOWS\\CONTROL.INI", before);
        EXPECT_EQ(WritePrivateProfileString(row.section, row.key, row.value, row.file), FALSE)
            << "row " << row.line;
        EXPECT_EQ(temp.ReadText("C:\\WINDOWS\\CONTROL.INI"), before) << "row " << row.line;
        EXPECT_FALSE(fs::exists(temp.Folder() + "/drive_c/NOWHERE")) << "row " << row.line;
    }
}

// The new file replaces the old one by a rename: the old file is never rewritten in place (a
// second link to it keeps the old bytes), no temporary file is left, and the mode stays.
// A file that is there but cannot be read is never rewritten: written from nothing it would
// shrink to the one key. A write that fails leaves the old file whole and no temporary behind.
TEST(WritePrivateProfileString, AnUnreadableFileOrAFailedWriteLeavesTheFileAsItWas) {
    enum class Trouble { TooLarge, NoReadPermission, WriteFails };
    struct Row {
        const char* what;
        Trouble trouble;
    };
    const Row rows[] = {
        {"a file larger than any profile", Trouble::TooLarge},
        {"a file without read permission", Trouble::NoReadPermission},
        {"a write that fails (the file size limit)", Trouble::WriteFails},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempRoot temp;
        const std::string before = "[Kadenzo]\r\nSONG=A.MID\r\nSCREEN=B.SCR\r\n";
        temp.WriteText("C:\\WINDOWS\\CONTROL.INI", before);
        const std::string host = temp.HostPath("C:\\WINDOWS\\CONTROL.INI");
        struct rlimit limit {};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        const struct rlimit saved = limit;
        void (*previous)(int) = SIG_DFL;
        switch (row.trouble) {
        case Trouble::TooLarge:
            fs::resize_file(host, (16u << 20) + 1); // sparse: the same bytes, then zeros
            break;
        case Trouble::NoReadPermission:
            if (::geteuid() == 0) {
                std::printf("row skipped: root reads whatever the permissions say\n");
                continue;
            }
            fs::permissions(host, fs::perms::owner_write);
            break;
        case Trouble::WriteFails:
            // Past the limit a write fails with EFBIG once SIGXFSZ no longer ends the process.
            previous = std::signal(SIGXFSZ, SIG_IGN);
            limit.rlim_cur = before.size() + 8;
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
            break;
        }
        const auto sizeBefore = fs::file_size(host);
        const BOOL written = WritePrivateProfileString(
            "Kadenzo", "SONG", "C:\\KADENZO3\\A LONGER NAME.MID", "CONTROL.INI");
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        fs::permissions(host, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(written, FALSE);
        EXPECT_EQ(fs::file_size(host), sizeBefore);
        if (row.trouble != Trouble::TooLarge) {
            EXPECT_EQ(temp.ReadText("C:\\WINDOWS\\CONTROL.INI"), before);
        }
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(temp.HostPath("C:\\WINDOWS"))) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"CONTROL.INI", "SYSTEM"}));
    }
}

TEST(WritePrivateProfileString, ReplacesTheFileWhole) {
    TempRoot temp;
    temp.WriteText("C:\\WINDOWS\\CONTROL.INI", "[Kadenzo]\r\nSONG=A.MID\r\n");
    const std::string host = temp.HostPath("C:\\WINDOWS\\CONTROL.INI");
    fs::permissions(host, fs::perms(0640));
    fs::create_hard_link(host, temp.Folder() + "/old-control.ini");
    ASSERT_EQ(WritePrivateProfileString("Kadenzo", "SONG", "B.MID", "CONTROL.INI"), TRUE);
    EXPECT_EQ(temp.ReadText("C:\\WINDOWS\\CONTROL.INI"), "[Kadenzo]\r\nSONG=B.MID\r\n");
    std::ifstream old(temp.Folder() + "/old-control.ini");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "[Kadenzo]\r\nSONG=A.MID\r\n");
    EXPECT_EQ(fs::status(host).permissions(), fs::perms(0640));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(host).parent_path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"CONTROL.INI", "SYSTEM"}));
}

// A write goes through the layer's output writer: a linked profile has its target replaced and
// stays a link; a read-only profile is refused, even for root, with errno saying why, and
// nothing changes.
TEST(WritePrivateProfileString, FollowsALinkAndRefusesWhatItMayNotReplace) {
    const std::string before = "[Kadenzo]\r\nSONG=A.MID\r\n";
    struct Row {
        const char* what;
        const char* file; // the profile written, in C:\WINDOWS
        BOOL result;
        int error;
    };
    const Row rows[] = {
        {"a link to a profile elsewhere", "LINKED.INI", TRUE, 0},
        {"a read-only profile", "LOCKED.INI", FALSE, EACCES},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempRoot temp;
        const std::string windows = temp.HostPath("C:\\WINDOWS");
        temp.WriteText("C:\\SHARED.INI", before);
        fs::create_symlink(temp.HostPath("C:\\SHARED.INI"), windows + "/LINKED.INI");
        temp.WriteText("C:\\WINDOWS\\LOCKED.INI", before);
        fs::permissions(windows + "/LOCKED.INI", fs::perms(0444));
        errno = 0;
        EXPECT_EQ(WritePrivateProfileString("Kadenzo", "SONG", "B.MID",
                                            (std::string("C:\\WINDOWS\\") + row.file).c_str()),
                  row.result);
        if (row.result == FALSE) {
            EXPECT_EQ(errno, row.error) << std::strerror(errno);
        }
        EXPECT_TRUE(fs::is_symlink(windows + "/LINKED.INI"));
        EXPECT_EQ(temp.ReadText("C:\\SHARED.INI"),
                  row.result ? "[Kadenzo]\r\nSONG=B.MID\r\n" : before);
        EXPECT_EQ(temp.ReadText("C:\\WINDOWS\\LOCKED.INI"), before);
    }
}

TEST(WritePrivateProfileString, BinaryAndLongLinesSurviveAWrite) {
    TempRoot temp;
    std::string binary;
    for (int i = 0; i < 2048; ++i) {
        binary += static_cast<char>((i * 37) & 0xFF);
    }
    const std::string before = binary + "\n[Kadenzo]\nLong=" + std::string(10000, 'v') + "\n";
    temp.WriteText("C:\\WINDOWS\\CONTROL.INI", before);
    ASSERT_EQ(WritePrivateProfileString("Kadenzo", "SONG", "A.MID", "CONTROL.INI"), TRUE);
    EXPECT_EQ(temp.ReadText("C:\\WINDOWS\\CONTROL.INI"), before + "SONG=A.MID\n");
}
