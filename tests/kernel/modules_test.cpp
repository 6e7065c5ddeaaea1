/*
 * Loads modules by their DOS paths from a temporary root and reaches their entry points by
 * ordinal. LoadLibrary gives either an error number below 32 or a handle from 32 up, so one
 * returned value tells both outcomes apart.
 */
#include "fixtures/temp_root.h"
#include "kernel/host.h"
#include "kernel/kernel.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

TEST(LoadLibrary, RefusesWhatIsNoHostModule) {
    TempRoot temp;
    temp.WriteText("C:\\KADENZO3\\TEXT.DLL", "MZ not really a library");
    temp.WriteText("C:\\KADENZO3\\EMPTY.DLL", "");

    fs::copy_file(BARE_MODULE, temp.HostPath("C:\\KADENZO3\\BARE.DLL"));
    struct Row {
        int line;
        const char* name;
        HINSTANCE result;
    };
    // The result is 2 where no file is found and 11 where a file is there but cannot serve as a
    // module.
    const Row rows[] = {
        {1, "C:\\KADENZO3\\MISSING.DLL", 2},
        {2, "C:\\NOWHERE\\K3_MULTI.DLL", 2},
        {3, "C:\\KADENZO3\\TEXT.DLL", 11},
        {4, "C:\\KADENZO3\\EMPTY.DLL", 11},
        {5, "C:\\KADENZO3\\BARE.DLL", 11}, // a shared object without the ordinal table
        {6, "C:\\KADENZO3", 2},            // a folder is no file
        {7, "", 2},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(LoadLibrary(row.name), row.result) << "row " << row.line;
    }
}

TEST(LoadLibrary, EntryPointsByOrdinalAndReferenceCounts) {
    TempRoot temp;
    temp.MakeDirectory("C:\\KADENZO3");
    fs::copy_file(TEST_MODULE, temp.HostPath("C:\\KADENZO3\\K3_TEST.DLL"));
    // The path is in lower case and the file in upper case; both spellings must lead to the same
    // module.
    HINSTANCE first = LoadLibrary("c:\\kadenzo3\\k3_test.dll");
    ASSERT_GE(first, 32);
    HINSTANCE second = LoadLibrary("C:\\KADENZO3\\K3_TEST.DLL");
    EXPECT_EQ(second, first); // one file, one module, counted twice

    using Answer = long (*)();
    using Twice = long (*)(long);
    struct Row {
        int line;
        UINT ordinal;
        bool found;
    };
    // Ordinal 2 lies between two that exist, so a gap in the table must give null and not a
    // neighbour's entry.
    const Row rows[] = {
        {1, 1, true}, {2, 7, true}, {3, 2, false}, {4, 0, false}, {5, 0xFFFF, false}};
    for (const Row& row : rows) {
        EXPECT_EQ(GetProcAddress(first, row.ordinal) != nullptr, row.found) << "row " << row.line;
    }
    EXPECT_EQ(reinterpret_cast<Answer>(GetProcAddress(first, 1))(), 42);
    EXPECT_EQ(reinterpret_cast<Twice>(GetProcAddress(first, 7))(21), 42);

    // Two loads need two frees. This one brings the count from 2 to 1, so the entry points must
    // still work.
    FreeLibrary(first);
    EXPECT_EQ(reinterpret_cast<Answer>(GetProcAddress(second, 1))(), 42); // still loaded
    FreeLibrary(second);
    EXPECT_EQ(GetProcAddress(second, 1), nullptr); // gone
    FreeLibrary(second);                           // a stale handle changes nothing
    EXPECT_EQ(GetProcAddress(7, 1), nullptr);      // an error number is no module
}

TEST(LoadLibrary, FindsABareNameAsOpenFileDoes) {
    TempRoot temp;
    // The file lies in the SYSTEM folder and is asked for without any folder.
    fs::copy_file(TEST_MODULE, temp.HostPath("C:\\WINDOWS\\SYSTEM\\K3_TEST.DLL"));
    HINSTANCE module = LoadLibrary("K3_TEST.DLL");
    ASSERT_GE(module, 32);
    EXPECT_NE(GetProcAddress(module, 1), nullptr);
    FreeLibrary(module);
}
