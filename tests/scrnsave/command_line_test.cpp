#include "scrnsave/saver_library.h"

#include <gtest/gtest.h>

namespace {

TEST(SaverCommandLine, WholeTextIgnoringCase) {
    using win16::SaverMode;
    struct Row {
        const char* text;
        SaverMode mode;
    } rows[] = {
        {"/s", SaverMode::Run},
        {"-s", SaverMode::Run},
        {"s", SaverMode::Run},
        {"/S", SaverMode::Run},
        {"S", SaverMode::Run},
        {"/c", SaverMode::SetupOwned},
        {"-C", SaverMode::SetupOwned},
        {"c", SaverMode::SetupOwned},
        {"", SaverMode::SetupUnowned},
        {"/s x", SaverMode::SetupUnowned},
        {" /s", SaverMode::SetupUnowned},
        {"/p", SaverMode::SetupUnowned},
        {"/c:1234", SaverMode::SetupUnowned},
        {"--help", SaverMode::Help},
        {"--version", SaverMode::Version},
        {"--HELP", SaverMode::SetupUnowned}, // options keep their case; Windows never sent it
        {"--help /s", SaverMode::SetupUnowned},
        {"-h", SaverMode::SetupUnowned},
    };
    for (const Row& row : rows)
        EXPECT_EQ(win16::ParseSaverCommandLine(row.text), row.mode) << '"' << row.text << '"';
    char program[] = "saver", first[] = "/s", second[] = "x";
    char* argv[] = {program, first, second};
    EXPECT_EQ(win16::JoinArguments(3, argv), "/s x");
    EXPECT_EQ(win16::JoinArguments(1, argv), "");
}

} // namespace
