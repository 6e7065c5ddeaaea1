// The reader of hack settings files, over a table of small files of our own (hack_settings/):
// what a good one gives, and the defect each kind of bad one is refused with.
#include "savers/hack_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

using win16::HackSettingsDefect;

std::vector<uint8_t> Fixture(const std::string& name) {
    std::ifstream in(std::string(HACK_SETTINGS_FIXTURES) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(HackSettings, GoodFilesGiveNameLabelAndArguments) {
    struct Row {
        const char* file;
        const char* name;
        std::string label;
        std::vector<std::string> arguments;
    } rows[] = {
        // Comments, the declaration, other tags and text are stepped over; the arguments of
        // <command> are split at blanks; a <command> after </screensaver> is not the hack's.
        {"plain.xml", "ripples", "Ripples", {"--root", "--speed", "3", "--wide"}},
        // ISO-8859-1 letters and character references come out in UTF-8.
        {"latin1.xml", "cafe", "Caf\xC3\xA9 & Bar \xE2\x98\xBA", {"-x"}},
        {"edge_label.xml", "edge", std::string(78, 'L'), {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        win16::HackSettingsResult read = win16::ReadHackSettings(Fixture(row.file));
        ASSERT_EQ(read.defect, HackSettingsDefect::None)
            << win16::HackSettingsDefectText(read.defect) << " at " << read.offset;
        EXPECT_EQ(read.settings.name, row.name);
        EXPECT_EQ(read.settings.label, row.label);
        EXPECT_EQ(read.settings.arguments, row.arguments);
    }
}

TEST(HackSettings, EachDefectIsNamed) {
    struct Row {
        const char* file;
        HackSettingsDefect defect;
        std::size_t offset;
    } rows[] = {
        // Where it was met: the tag for what a tag says, else the byte itself (the end of the
        // file for what never came).
        {"empty.xml", HackSettingsDefect::NoScreensaverElement, 0},
        {"no_screensaver.xml", HackSettingsDefect::NoScreensaverElement, 67},
        {"binary.xml", HackSettingsDefect::NulByte, 8},
        {"nul.xml", HackSettingsDefect::NulByte, 33},
        {"no_name.xml", HackSettingsDefect::NoName, 0},
        {"bad_name.xml", HackSettingsDefect::BadName, 0},
        {"latin1_name.xml", HackSettingsDefect::BadName, 44},
        {"no_label.xml", HackSettingsDefect::NoLabel, 0},
        {"empty_label.xml", HackSettingsDefect::NoLabel, 0},
        {"long_label.xml", HackSettingsDefect::LabelTooLong, 0},
        {"control_label.xml", HackSettingsDefect::BadLabel, 0},
        {"unended_tag.xml", HackSettingsDefect::UnendedMarkup, 45},
        {"unended_quote.xml", HackSettingsDefect::UnendedMarkup, 19},
        {"unended_comment.xml", HackSettingsDefect::UnendedMarkup, 0},
        {"bare_value.xml", HackSettingsDefect::BadAttribute, 18},
        {"twice.xml", HackSettingsDefect::BadAttribute, 38},
        {"bad_entity.xml", HackSettingsDefect::BadEntity, 36},
        {"zero_reference.xml", HackSettingsDefect::BadEntity, 33},
        {"bad_tag.xml", HackSettingsDefect::BadTag, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        win16::HackSettingsResult read = win16::ReadHackSettings(Fixture(row.file));
        EXPECT_EQ(read.defect, row.defect) << win16::HackSettingsDefectText(read.defect);
        EXPECT_EQ(read.offset, row.offset);
        EXPECT_TRUE(read.settings.name.empty() && read.settings.label.empty());
    }
}

// The length is the reader's bound: a good file cut anywhere gives a defect or a shorter read,
// and one past the limit is refused unread.
TEST(HackSettings, ReadsOnlyWithinItsLength) {
    std::vector<uint8_t> text = Fixture("plain.xml");
    for (std::size_t cut = 0; cut < text.size(); ++cut) {
        std::vector<uint8_t> part(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(cut));
        win16::HackSettingsResult read = win16::ReadHackSettings(part);
        if (read.defect == HackSettingsDefect::None) {
            EXPECT_EQ(read.settings.name, "ripples") << "cut at " << cut;
        }
    }
    std::vector<uint8_t> huge(win16::LongestHackSettings + 1, ' ');
    EXPECT_EQ(win16::ReadHackSettings(huge).defect, HackSettingsDefect::TooLong);
}

} // namespace
