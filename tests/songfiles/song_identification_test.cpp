/*
 * Checks which file headers IdentifySongFile accepts and the state in which it leaves the handle.
 * Each test writes a header into the temporary root, opens it with _lopen and passes the handle
 * over. An accepted file comes back open and rewound, for the caller to close; a refused one gives
 * -1 and is already closed.
 */
#include "song_test_support.h"

#include "kernel/host.h"
#include "songfiles/song_file.h"
#include "win16.h"

using fixtures::Bytes;

namespace {

// Makes 14 bytes, of which 8 and 9 vary. MThd takes them high byte first, so 00 01 is format 1 and
// 01 00 is 256. The other tags take them low byte first, so 1E 00 is version 30, the highest
// accepted here, and 00 01 is 256.
Bytes Header(const char* magic, uint8_t byte8, uint8_t byte9) {
    fixtures::ByteWriter w;
    w.Tag(magic).Raw({0, 0, 0, 6, byte8, byte9, 0, 1, 0, 96});
    return w.Take();
}

} // namespace

class IdentifySongFileTest : public SongTest {};

TEST_F(IdentifySongFileTest, TellsTheKindsApart) {
    struct Row {
        Bytes bytes;
        int16_t kind;
    };
    const Row rows[] = {
        {Header("MThd", 0x00, 0x00), 0},
        {Header("MThd", 0x00, 0x01), 1},
        {Header("MThd", 0x00, 0x02), -1}, // format 2 is not played
        {Header("MThd", 0x01, 0x00), -1},
        {Header("mthd", 0x00, 0x00), -1}, // the magic is compared with regard to case
        {Header("Mthd", 0x00, 0x00), -1},
        {Header("CMPS", 0x1E, 0x00), 3},
        {Header("CMPS", 0x00, 0x00), 3},
        {Header("CMPS", 0x1F, 0x00), -1}, // version 31
        {Header("CMPS", 0x00, 0x01), -1}, // version 256
        {Header("TPDK", 0x1E, 0x00), 4},
        {Header("TPDK", 0x1F, 0x00), -1},
        {Header("JKBX", 0x1E, 0x00), 5},
        {Header("JKBX", 0x00, 0x01), -1},
        {Header("RIFF", 0x00, 0x00), -1},
        {[] {
             Bytes b = Header("MThd", 0, 0);
             b.pop_back(); // 13 bytes
             return b;
         }(),
         -1},
        {Bytes(), -1},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        root->WriteFile(SongDosPath, rows[i].bytes);
        HFILE file = _lopen(SongDosPath, READ);
        ASSERT_NE(file, HFILE_ERROR);
        EXPECT_EQ(IdentifySongFile(file), rows[i].kind) << "row " << i;
        if (rows[i].kind == -1) {
            EXPECT_EQ(win16::OpenFiles(), 0u) << "row " << i << ": a refused file is closed";
            continue;
        }
        // The loader reads the header again from the start.
        EXPECT_EQ(_llseek(file, 0, SEEK_CURRENT), 0) << "row " << i;
        _lclose(file);
    }
}

TEST_F(IdentifySongFileTest, RefusesAFileThatCannotBeRewound) {
    root->WriteFile(SongDosPath, Header("MThd", 0, 1));
    HFILE file = _lopen(SongDosPath, READ);
    ASSERT_NE(file, HFILE_ERROR);
    // The header itself would be accepted as format 1, so the -1 has to come from the failing
    // seek.
    win16::InjectFault(win16::KernelCall::Seek, 1);
    EXPECT_EQ(IdentifySongFile(file), -1);
    EXPECT_EQ(win16::OpenFiles(), 0u);
}
