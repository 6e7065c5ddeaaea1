// The screen-saver files we write, read back the way the setup dialog and the Windows layer's
// WinExec read them.
#include "kernel/ne_layout.h"
#include "ne_file.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

uint32_t Le(const std::vector<uint8_t>& b, std::size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = v << 8 | b.at(at + static_cast<std::size_t>(i));
    }
    return v;
}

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
            mkscr::MakeSaverFile({row.description, row.host, row.module}, &why);
        ASSERT_FALSE(file.empty()) << why;
        EXPECT_EQ(file[0], 'M');
        EXPECT_EQ(file[1], 'Z');
        uint32_t ne = Le(file, ne_layout::NeOffsetField, 2); // the dialog reads the low word only
        EXPECT_EQ(Le(file, ne_layout::NeOffsetField, 4), ne);
        ASSERT_LT(ne + 0x40, file.size());
        EXPECT_EQ(file[ne], 'N');
        EXPECT_EQ(file[ne + 1], 'E');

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
        EXPECT_EQ(
            std::string(file.begin() + resident + 1, file.begin() + resident + 1 + file[resident]),
            row.module);
    }
}

TEST(SaverFiles, FieldsThatCannotBeStoredAreRefused) {
    struct Row {
        mkscr::SaverFile saver;
        const char* says;
    } rows[] = {
        {{"", "/a", "A"}, "description"},
        {{std::string(256, 'd'), "/a", "A"}, "description"},
        {{"SCRNSAVE : x", "relative/path", "A"}, "absolute"},
        {{"SCRNSAVE : x", "", "A"}, "absolute"},
        {{"SCRNSAVE : x", "/" + std::string(4096, 'p'), "A"}, "4096"},
        {{"SCRNSAVE : x", std::string("/a\0b", 4), "A"}, "NUL"},
        {{"SCRNSAVE : x", "/a", ""}, "module name"},
        {{"SCRNSAVE : x", "/a", "TOOLONGNAME"}, "module name"},
        {{"SCRNSAVE : x", "/a", "lower"}, "module name"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.says);
        std::string why;
        EXPECT_TRUE(mkscr::MakeSaverFile(row.saver, &why).empty());
        EXPECT_NE(why.find(row.says), std::string::npos) << why;
    }
}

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
        EXPECT_EQ(mkscr::ModuleNameFor(row.file), row.module) << row.file;
    }
}

} // namespace
