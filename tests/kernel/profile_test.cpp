// Behaviour that Windows documents or that its profile tests show; where our own choice fills a
// gap (names holding a line break are refused), the row says so.
#include "fixtures/temp_root.h"
#include "kernel/host.h"
#include "kernel/kernel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>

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
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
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
    for (const Row& row : rows)
        EXPECT_EQ(Get("Kadenzo", "MIDIDLL", "D", 90, row.file), row.expected) << "row " << row.line;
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
    for (int i = 0; i < 4096; ++i)
        binary += static_cast<char>((i * 37) & 0xFF);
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
