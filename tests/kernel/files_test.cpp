/*
 * Checks the kernel's file calls on private roots: how a name is found and reported, how seeks and
 * reads move the position, how handles are counted and how injected faults show. Most tests walk a
 * table of rows, and in the seek and read tests the rows share one handle, so each starts where
 * the one before it ended and their order matters. Pattern makes contents in which a read from the
 * wrong place shows, and ReadAll drains a handle without closing it. The program directory, the
 * faults and the call counts live in the kernel and not in a test, so the tests that set them also
 * reset them.
 */
#include "fixtures/temp_root.h"
#include "kernel/host.h"
#include "kernel/kernel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The i / 251 term keeps the bytes from repeating every 256, as i * 7 alone would: byte 0 is 0,
// byte 256 is 1 (1792 + 1, masked) and byte 4096 is 16. Data from a wrong block therefore differs
// from what is expected.
std::string Pattern(std::size_t length) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    }
    return bytes;
}

std::string ReadAll(HFILE file) {
    std::string text;
    char buffer[64];
    for (;;) {
        UINT got = _lread(file, buffer, sizeof buffer);
        // _lread returns an unsigned count, so its error is HFILE_ERROR cast to UINT. Without this
        // check it would be appended as a huge length.
        if (got == 0 || got == static_cast<UINT>(HFILE_ERROR)) {
            return text;
        }
        text.append(buffer, got);
    }
}

} // namespace

// A bare name is looked for in the current directory, the Windows directory, the system
// directory and the program's directory, in that order.
TEST(OpenFile, SearchesABareNameInOrder) {
    struct Row {
        int line;
        std::vector<const char*> placed;
        const char* expected; // nullptr: not found
    };
    const Row rows[] = {
        {1, {"C:\\WORK", "C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM", "C:\\PROG"}, "C:\\WORK"},
        {2, {"C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM", "C:\\PROG"}, "C:\\WINDOWS"},
        {3, {"C:\\WINDOWS\\SYSTEM", "C:\\PROG"}, "C:\\WINDOWS\\SYSTEM"},
        {4, {"C:\\PROG"}, "C:\\PROG"},
        {5, {"C:\\ELSEWHERE"}, nullptr},
    };
    // Each row gets a root of its own, so a file placed for one row cannot be found by the next.
    for (const Row& row : rows) {
        TempRoot temp;
        temp.MakeDirectory("C:\\WORK");
        temp.MakeDirectory("C:\\PROG");
        ASSERT_TRUE(win16::SetCurrentDosDirectory("C:\\WORK"));
        // The program directory is given as a host path, while the current directory above is a
        // DOS path.
        win16::SetProgramDirectory(temp.HostPath("C:\\PROG"));
        for (const char* folder : row.placed) {
            // Each file holds the name of its own folder, so its contents tell which of the copies
            // was opened. The lower-case name also makes the search for K3.INI disregard case.
            temp.WriteText((std::string(folder) + "\\k3.ini").c_str(), folder);
        }
        OFSTRUCT of;
        // Filled with a visible byte so that a field OpenFile leaves unset cannot look right by
        // chance.
        std::memset(&of, '#', sizeof of);
        HFILE file = OpenFile("K3.INI", &of, OF_READ);
        if (!row.expected) {
            EXPECT_EQ(file, HFILE_ERROR) << "row " << row.line;
            // DOS error 2 is "file not found".
            EXPECT_EQ(of.nErrCode, 2) << "row " << row.line;
            continue;
        }
        ASSERT_NE(file, HFILE_ERROR) << "row " << row.line;
        EXPECT_EQ(ReadAll(file), row.expected) << "row " << row.line;
        EXPECT_EQ(std::string(of.szPathName), std::string(row.expected) + "\\K3.INI")
            << "row " << row.line;
        EXPECT_EQ(of.nErrCode, 0) << "row " << row.line;
        EXPECT_EQ(of.cBytes, sizeof(OFSTRUCT)) << "row " << row.line;
        EXPECT_EQ(_lclose(file), 0) << "row " << row.line;
    }
    // The setting outlasts the loop's roots, so it is cleared here and later tests do not search
    // this folder.
    win16::SetProgramDirectory({});
}

TEST(OpenFile, ReportsTheQualifiedUpperCasePath) {
    TempRoot temp;
    temp.WriteText("C:\\Kadenzo3\\Songs\\Waltz.mid", "MThd");
    temp.MakeDirectory("C:\\Kadenzo3\\Empty");
    ASSERT_TRUE(win16::SetCurrentDosDirectory("C:\\KADENZO3"));
    std::string deep = "C:\\KADENZO3";
    // Grows the path from 11 characters by 9 at a time to 146, and "\A.MID" makes it 152, more
    // than the 128 bytes of szPathName.
    while (deep.size() < 140) {
        deep += "\\ABCDEFGH";
    }
    temp.WriteText((deep + "\\A.MID").c_str(), "x");
    // Dropping the 12 characters of "C:\KADENZO3\" leaves a name relative to the current
    // directory. The file does exist, so row 5 is refused for its length and not because it is
    // missing.
    const std::string tooLong = deep.substr(12) + "\\A.MID";
    struct Row {
        int line;
        const char* name;
        UINT style;
        bool opens;
        const char* path; // what the OFSTRUCT holds
    };
    // Rows 3 and 4 show that the qualified path is filled in even when the open fails; only the
    // path that does not fit comes back empty.
    const Row rows[] = {
        {1, "songs\\waltz.mid", OF_READ, true, "C:\\KADENZO3\\SONGS\\WALTZ.MID"},
        {2, "c:/kadenzo3/./songs/../songs/WALTZ.MID", OF_EXIST, true,
         "C:\\KADENZO3\\SONGS\\WALTZ.MID"},
        {3, "songs\\polka.mid", OF_EXIST, false, "C:\\KADENZO3\\SONGS\\POLKA.MID"},
        {4, "empty", OF_READ, false, "C:\\KADENZO3\\EMPTY"}, // a folder is no file
        // Too long for the OFSTRUCT: refused rather than reported cut.
        {5, tooLong.c_str(), OF_READ, false, ""},
    };
    for (const Row& row : rows) {
        OFSTRUCT of;
        std::memset(&of, '#', sizeof of);
        unsigned openBefore = win16::OpenFiles();
        HFILE file = OpenFile(row.name, &of, row.style);
        EXPECT_EQ(file != HFILE_ERROR, row.opens) << "row " << row.line;
        EXPECT_STREQ(of.szPathName, row.path) << "row " << row.line;
        // OF_EXIST only asks whether the file can be opened: the result is a positive number, but
        // the handle is closed already, so it must not be closed here.
        if (row.opens && row.style == OF_EXIST) {
            EXPECT_GT(file, 0) << "row " << row.line;
            EXPECT_EQ(win16::OpenFiles(), openBefore) << "row " << row.line; // closed again
        }
        if (row.opens && row.style == OF_READ) {
            _lclose(file);
        }
        if (!row.opens) {
            EXPECT_NE(of.nErrCode, 0) << "row " << row.line;
        }
    }
}

TEST(LlSeek, AllOriginsAndThePositionReported) {
    TempRoot temp;
    temp.WriteText("C:\\DATA.BIN", Pattern(100));
    HFILE file = _lopen("C:\\DATA.BIN", READ);
    ASSERT_NE(file, HFILE_ERROR);
    struct Row {
        int line;
        LONG offset;
        int origin;
        LONG result;
        UINT bytesThere; // what a read of 8 then gets
    };
    // The read of 8 after each seek moves the position for the next row. Row 7 ends at 8, row 8 is
    // refused and its read goes on to 16, and row 9 then reports 16.
    const Row rows[] = {
        {1, 10, SEEK_BEGIN, 10, 8},
        {2, 5, SEEK_CURRENT, 23, 8}, // 10 + 8 read + 5
        {3, -5, SEEK_END_OF_FILE, 95, 5},
        {4, -1, SEEK_BEGIN, -1, 0},        // refused: the position stays at the end of file
        {5, -200, SEEK_CURRENT, -1, 0},    // likewise
        {6, 50, SEEK_END_OF_FILE, 150, 0}, // beyond the end is a position; reads give nothing
        {7, 0, SEEK_BEGIN, 0, 8},
        {8, 3, 7, -1, 8}, // no such origin: refused, position stays at 8
        {9, 0, SEEK_CURRENT, 16, 8},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(_llseek(file, row.offset, row.origin), row.result) << "row " << row.line;
        char buffer[8];
        EXPECT_EQ(_lread(file, buffer, 8), row.bytesThere) << "row " << row.line;
    }
    _lclose(file);
    // A closed handle is refused even for a seek that would be valid on an open one.
    EXPECT_EQ(_llseek(file, 0, SEEK_BEGIN), -1);
}

// Reads of every size at every kind of position must give what the file holds, whether they are
// served from the read-ahead window, straddle its edge or bypass it.
TEST(LRead, ReturnsWhatTheFileHoldsAcrossTheReadAheadWindow) {
    TempRoot temp;
    const std::string bytes = Pattern(20000);
    temp.WriteText("C:\\DATA.BIN", bytes);
    HFILE file = _lopen("C:\\DATA.BIN", READ);
    ASSERT_NE(file, HFILE_ERROR);
    struct Row {
        int line;
        LONG seekTo; // -1: no seek, read on from where the last read ended
        UINT count;
    };
    // Rows 1 to 5 read on without a seek: 1 + 1 + 4093 bytes end at 4095, the next 3 cross offset
    // 4096 and one more follows. Later rows jump back and forth, ask for more than is left (row 11
    // gets 10 bytes of 64) and read at the very end (row 12 gets none).
    const Row rows[] = {
        {1, -1, 1},      {2, -1, 1},   {3, -1, 4093},   {4, -1, 3},    {5, -1, 1},
        {6, 100, 1},     {7, 4095, 2}, {8, 8000, 9000}, {9, -1, 1},    {10, 3, 5000},
        {11, 19990, 64}, {12, -1, 1},  {13, 0, 20000},  {14, 4096, 1}, {15, 4095, 1},
    };
    // The test's own idea of the position, moved by what each read returns and compared with the
    // kernel's after every row.
    LONG position = 0;
    for (const Row& row : rows) {
        if (row.seekTo >= 0) {
            position = _llseek(file, row.seekTo, SEEK_BEGIN);
        }
        // The 16 extra bytes keep buffer[got] inside the vector even when the full count is read.
        std::vector<char> buffer(row.count + 16, '#');
        UINT got = _lread(file, buffer.data(), row.count);
        std::size_t expected = std::min<std::size_t>(row.count, bytes.size() - position);
        // An ASSERT, since the rows that read on without a seek mean nothing once the position is
        // off.
        ASSERT_EQ(got, expected) << "row " << row.line;
        EXPECT_EQ(std::string(buffer.data(), got), bytes.substr(position, got))
            << "row " << row.line;
        EXPECT_EQ(buffer[got], '#') << "row " << row.line; // nothing written past the count
        position += got;
        // A seek by 0 from the current position only asks where it is. The answer must be the end
        // of what the caller has read, not how far the kernel has read ahead.
        EXPECT_EQ(_llseek(file, 0, SEEK_CURRENT), position) << "row " << row.line;
    }
    _lclose(file);
}

TEST(LOpen, HandlesAndAccounting) {
    TempRoot temp;
    temp.WriteText("C:\\A.TXT", "a");
    // Counts are compared with this starting value, so the test does not depend on what was open
    // before it.
    unsigned before = win16::OpenFiles();
    HFILE a = _lopen("c:\\a.txt", READ);
    HFILE b = _lopen("C:\\A.TXT", READ);
    ASSERT_NE(a, HFILE_ERROR);
    ASSERT_NE(b, HFILE_ERROR);
    EXPECT_NE(a, b);
    EXPECT_EQ(win16::OpenFiles(), before + 2);
    EXPECT_EQ(_lopen("C:\\NONE.TXT", READ), HFILE_ERROR);
    EXPECT_EQ(_lclose(a), 0);
    // No file is opened between the two closes, so the number cannot have been given to another
    // file, and the second close has to fail.
    EXPECT_EQ(_lclose(a), HFILE_ERROR); // closed twice
    char c = '#';
    // b is still open on the same file, so this shows that a closed handle does not reach the file
    // through another one.
    EXPECT_EQ(_lread(a, &c, 1), static_cast<UINT>(HFILE_ERROR));
    EXPECT_EQ(c, '#');
    EXPECT_EQ(_lclose(b), 0);
    EXPECT_EQ(win16::OpenFiles(), before);
}

TEST(FileFaults, TheNthCallFailsOrComesUpShort) {
    TempRoot temp;
    temp.WriteText("C:\\DATA.BIN", Pattern(100));
    struct Row {
        int line;
        win16::KernelCall call;
        unsigned nth;
        win16::Fault fault;
        // What the script below sees: the results of open, open, seek(10), read(9), read(1).
        bool firstOpens, secondOpens;
        LONG seek;
        UINT read9, read1;
    };
    using win16::Fault;
    using win16::KernelCall;
    const UINT error = static_cast<UINT>(HFILE_ERROR);
    // The calls are counted by kind, so "Read, 2" is the second read whatever opens and seeks come
    // between. A short read gives half, rounded down: 4 of 9 in row 6 and 0 of 1 in row 7. A short
    // seek stops one byte early, at 9.
    const Row rows[] = {
        {1, KernelCall::Open, 1, Fault::Fail, false, true, 10, 9, 1},
        {2, KernelCall::Open, 2, Fault::Fail, true, false, 10, 9, 1},
        {3, KernelCall::Seek, 1, Fault::Fail, true, true, -1, 9, 1},
        {4, KernelCall::Seek, 1, Fault::Short, true, true, 9, 9, 1},
        {5, KernelCall::Read, 1, Fault::Fail, true, true, 10, error, 1},
        {6, KernelCall::Read, 1, Fault::Short, true, true, 10, 4, 1},
        {7, KernelCall::Read, 2, Fault::Short, true, true, 10, 9, 0},
    };
    for (const Row& row : rows) {
        // Old faults and counts go first, so that nth is counted from this row's own first call.
        win16::ClearFaults();
        win16::ResetCallCounts();
        win16::InjectFault(row.call, row.nth, row.fault);
        HFILE first = OpenFile("C:\\DATA.BIN", nullptr, OF_READ);
        // OpenFile and _lopen both count as Open, so a fault on the second Open hits this call.
        HFILE second = _lopen("C:\\DATA.BIN", READ);
        EXPECT_EQ(first != HFILE_ERROR, row.firstOpens) << "row " << row.line;
        EXPECT_EQ(second != HFILE_ERROR, row.secondOpens) << "row " << row.line;
        // No row fails both opens, so one handle is left to run the rest of the script on.
        HFILE file = first != HFILE_ERROR ? first : second;
        EXPECT_EQ(_llseek(file, 10, SEEK_BEGIN), row.seek) << "row " << row.line;
        char buffer[9];
        EXPECT_EQ(_lread(file, buffer, 9), row.read9) << "row " << row.line;
        EXPECT_EQ(_lread(file, buffer, 1), row.read1) << "row " << row.line;
        // A call that fails by a fault still counts, so the total is 2 in every row.
        EXPECT_EQ(win16::CallCount(KernelCall::Open), 2u) << "row " << row.line;
        EXPECT_EQ(win16::CallCount(KernelCall::Read), 2u) << "row " << row.line;
        if (first != HFILE_ERROR) {
            _lclose(first);
        }
        if (second != HFILE_ERROR) {
            _lclose(second);
        }
        // This expects none at all, not a return to an earlier count, so a handle leaked by a test
        // before it in the same process fails here too.
        EXPECT_EQ(win16::OpenFiles(), 0u) << "row " << row.line;
    }
    // Without this the last row's fault would stay set for whatever test runs next.
    win16::ClearFaults();
}
