// The screen-saver files we write, read back the way the setup dialog and the Windows layer's
// WinExec read them.
#include "savers/ne_layout.h"
#include "savers/saver_file.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Sets only the three fields that the rows vary. Everything else in SaverFile keeps its default,
// and a row that needs arguments adds them to the result.
win16::SaverFile Saver(std::string description, std::string host, std::string module) {
    win16::SaverFile saver;
    saver.description = std::move(description);
    saver.hostPath = std::move(host);
    saver.moduleName = std::move(module);
    return saver;
}

// Reads a little-endian field of up to four bytes from its highest byte down, so the bytes 34 12
// give 0x1234. The checked at() throws when a field runs past the end, which fails the test rather
// than reading outside the file.
uint32_t Le(const std::vector<uint8_t>& b, std::size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = v << 8 | b.at(at + static_cast<std::size_t>(i));
    }
    return v;
}

// The long rows sit on the accepted limits: a description of 255 characters, the most its one
// length byte can count, and a host path of 4096 with its slash.
TEST(SaverFiles, DescriptionAndHostReadBack) {
    struct Row {
        std::string description;
        std::string host;
        const char* module;
    } rows[] = {
        {"SCRNSAVE : Kadenzo Screen Saver", "/usr/local/bin/kadenzo-saver", "KADENZO"},
        {"SCRNSAVE : Kadenzo Starfield", "/home/ann/.local/bin/kadenzo-companion", "KZSTARS"},
        {"X", "/a", "A"},
        {"SCRNSAVE : a long one", "/" + std::string(4095, 'p'), "LONG_1"},
        {std::string(255, 'd'), "/b", "D"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.module);
        std::string why;
        std::vector<uint8_t> file =
            win16::MakeSaverFile(Saver(row.description, row.host, row.module), &why);
        ASSERT_FALSE(file.empty()) << why;
        EXPECT_EQ(file[0], 'M');
        EXPECT_EQ(file[1], 'Z');
        uint32_t ne = Le(file, ne_layout::NeOffsetField, 2); // the dialog reads the low word only
        // Two and four bytes give the same value only when the upper word is zero, so readers of
        // either width find the same header.
        EXPECT_EQ(Le(file, ne_layout::NeOffsetField, 4), ne);
        ASSERT_LT(ne + 0x40, file.size());
        EXPECT_EQ(file[ne], 'N');
        EXPECT_EQ(file[ne + 1], 'E');

        // This offset counts from the start of the file, while the resident table's offset further
        // down counts from the NE header. The entry is a length byte followed by that many
        // characters, without a NUL.
        uint32_t names = Le(file, ne + ne_layout::NonResidentTableField, 4);
        ASSERT_LT(names, file.size());
        std::size_t length = file[names];
        ASSERT_LE(names + 1 + length, file.size());
        EXPECT_EQ(std::string(file.begin() + names + 1, file.begin() + names + 1 + length),
                  row.description);

        // The host mark lies in the stub, between the MZ header and the NE header.
        std::string stub(file.begin() + 0x40, file.begin() + ne);
        std::size_t mark = stub.find(ne_layout::HostMark);
        ASSERT_NE(mark, std::string::npos);
        std::size_t start = mark + std::strlen(ne_layout::HostMark);
        std::size_t end = stub.find('\0', start);
        ASSERT_NE(end, std::string::npos) << "the host path has no NUL inside the stub";
        EXPECT_EQ(stub.substr(start, end - start), row.host);

        // The resident name table names the module.
        uint32_t resident = ne + Le(file, ne + 0x26, 2);
        // The first resident entry has the same form: for KADENZO a 7, then the seven letters.
        EXPECT_EQ(
            std::string(file.begin() + resident + 1, file.begin() + resident + 1 + file[resident]),
            row.module);
    }
}

// Each row spoils one field and keeps the others valid, so the word expected in the message shows
// which check refused it. The long ones are one past the limit: 256 for the description, 4097 for
// the path.
TEST(SaverFiles, FieldsThatCannotBeStoredAreRefused) {
    struct Row {
        win16::SaverFile saver;
        const char* says;
    } rows[] = {
        {Saver("", "/a", "A"), "description"},
        {Saver(std::string(256, 'd'), "/a", "A"), "description"},
        {Saver("SCRNSAVE : x", "relative/path", "A"), "absolute"},
        {Saver("SCRNSAVE : x", "", "A"), "absolute"},
        {Saver("SCRNSAVE : x", "/" + std::string(4096, 'p'), "A"), "4096"},
        {Saver("SCRNSAVE : x", std::string("/a\0b", 4), "A"), "NUL"},
        {Saver("SCRNSAVE : x", "/a", ""), "module name"},
        {Saver("SCRNSAVE : x", "/a", "TOOLONGNAME"), "module name"},
        {Saver("SCRNSAVE : x", "/a", "lower"), "module name"},
        {[] {
             win16::SaverFile saver = Saver("SCRNSAVE : x", "/a", "A");
             // The explicit length keeps the NUL and the d; from the bare literal the string would
             // end after b.
             saver.arguments = {"ok", std::string("b\0d", 3)};
             return saver;
         }(),
         "NUL"},
        {[] {
             win16::SaverFile saver = Saver("SCRNSAVE : x", "/a", "A");
             // No single argument comes near the limit; only their sum passes 61440.
             saver.arguments.assign(40, std::string(1600, 'a')); // 64000 bytes: past the NE word
             return saver;
         }(),
         "61440 bytes"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.says);
        std::string why;
        // A refusal is an empty result, with the reason left in why.
        EXPECT_TRUE(win16::MakeSaverFile(row.saver, &why).empty());
        EXPECT_NE(why.find(row.says), std::string::npos) << why;
    }
}

// The rows show the folder dropped at either kind of slash, the extension removed, letters raised
// to capitals, the hyphen left out, a cut at eight characters, and SAVER when nothing usable
// remains.
TEST(SaverFiles, ModuleNameComesFromTheFileName) {
    struct Row {
        const char* file;
        const char* module;
    } rows[] = {{"KADENZO.SCR", "KADENZO"},
                {"out/kzstars.scr", "KZSTARS"},
                {"C:\\WINDOWS\\A-B.SCR", "AB"},
                {"averyverylongname.scr", "AVERYVER"},
                {"...scr", "SAVER"}};
    for (const Row& row : rows) {
        EXPECT_EQ(win16::ModuleNameFor(row.file), row.module) << row.file;
    }
}

} // namespace
