// The inhibitions the idle timer keeps for programs on the bus, without a bus: how a reason is
// weighed, the limits, who may release what, and a program leaving with everything it held.
#include "idle/inhibitions.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

using win16::InhibitionTable;
using win16::ReasonWeight;

// Case plays no part in the weighing, as "Playing Video" and "Playing AUDIO" show, and the word
// may stand anywhere in the reason.
TEST(Inhibitions, AReasonHoldsTheSaverOffUnlessItNamesSoundADownloadOrUnsavedWork) {
    struct Row {
        int line;
        const char* reason;
        ReasonWeight weight;
    };
    // Rows 4 and 5 pin the fallback: an empty reason, or one with no listed word, holds the saver
    // off.
    const Row rows[] = {
        {1, "video-playing", ReasonWeight::Holds},
        {2, "Playing Video", ReasonWeight::Holds},
        {3, "audio and video", ReasonWeight::Holds}, // video first: a film has sound
        {4, "", ReasonWeight::Holds},
        {5, "Presenting slides", ReasonWeight::Holds},
        {6, "audio-playing", ReasonWeight::DoesNotHold},
        {7, "Playing AUDIO", ReasonWeight::DoesNotHold},
        {8, "sound is on", ReasonWeight::DoesNotHold},
        {9, "music", ReasonWeight::DoesNotHold},
        {10, "Download in progress", ReasonWeight::DoesNotHold},
        {11, "Unsaved changes", ReasonWeight::DoesNotHold},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(win16::WeighReason(row.reason), row.weight) << "row " << row.line;
    }
}

// The man page shows the same rows as the code, in the same order.
TEST(Inhibitions, TheManPageShowsTheRuleAsTheCodeHasIt) {
    // KADENZO_IDLE_MAN_PAGE has to expand to the page's path. If the file can't be opened, the
    // page reads as empty and the search below fails, so a wrong path does not pass unnoticed.
    std::ifstream in(KADENZO_IDLE_MAN_PAGE);
    std::stringstream page;
    page << in.rdbuf();
    std::string expected;
    for (const win16::ReasonRule& rule : win16::ReasonRules()) {
        expected += std::string(rule.word) + "\t" +
                    (rule.weight == ReasonWeight::Holds ? "is held off" : "starts as usual") + "\n";
    }
    // The fallback is no entry of ReasonRules(), so its row is added by hand after the loop.
    expected += "(anything else)\tis held off\n";
    // The heading and the rows are sought as one tab-separated block, so a missing, reordered or
    // extra row inside the table breaks the match.
    EXPECT_NE(page.str().find("Reason contains\tThe saver\n" + expected), std::string::npos)
        << "the man page's table should read:\n"
        << expected;
}

TEST(Inhibitions, OneProgramHoldsAtMostItsShareAndReleasesOnlyItsOwn) {
    InhibitionTable table;
    InhibitionTable::Added first = table.Add(":1.5", "player", "video-playing");
    EXPECT_NE(first.cookie, 0u);
    EXPECT_TRUE(first.newHolder);
    EXPECT_TRUE(first.holds);
    EXPECT_TRUE(first.said.say);
    // An inhibition that does not hold is still kept and gets a cookie: after this call Count() is
    // 2 while Held() stays at 1.
    InhibitionTable::Added sound = table.Add(":1.5", "player", "audio-playing");
    EXPECT_FALSE(sound.newHolder);
    EXPECT_FALSE(sound.holds);
    EXPECT_FALSE(sound.said.say) << "only the first hold after none is said";
    EXPECT_EQ(table.Held(), 1u);
    EXPECT_EQ(table.Count(), 2u);

    // A cookie counts together with the name that got it. A failed Remove must leave the entry
    // alone, because the owner's release two lines down still has to find it.
    EXPECT_FALSE(table.Remove(":1.9", first.cookie).found) << "another program's cookie";
    EXPECT_FALSE(table.Remove(":1.5", 999999).found);
    EXPECT_TRUE(table.Remove(":1.5", first.cookie).found);
    EXPECT_EQ(table.Held(), 0u);
    // Held() was already 0 before this call, so the release is said because the program's last
    // entry goes, not because the held count changes.
    EXPECT_TRUE(table.Remove(":1.5", sound.cookie).said.say) << "the last release is said";

    // :1.7 starts with no entries, so it can fill its whole share before the next Add is refused
    // with cookie 0.
    for (std::size_t i = 0; i < win16::MostInhibitionsPerProgram; ++i) {
        ASSERT_NE(table.Add(":1.7", "flooder", "video").cookie, 0u) << i;
    }
    InhibitionTable::Added refused = table.Add(":1.7", "flooder", "video");
    EXPECT_EQ(refused.cookie, 0u);
    EXPECT_TRUE(refused.firstRefusal);
    // The limit is spelled out here as text, so a change of MostInhibitionsPerProgram needs a
    // change of this number too.
    EXPECT_NE(refused.refusal.find("256"), std::string::npos) << refused.refusal;
    EXPECT_FALSE(table.Add(":1.7", "flooder", "video").firstRefusal) << "said once";
    EXPECT_NE(table.Add(":1.8", "another", "video").cookie, 0u) << "others are not refused";

    // HolderLeft returns how many entries it dropped. What is still held afterwards belongs to
    // :1.8, and a second call for the same name finds nothing and returns 0.
    EXPECT_EQ(table.HolderLeft(":1.7"), win16::MostInhibitionsPerProgram);
    EXPECT_EQ(table.Held(), 1u);
    EXPECT_FALSE(table.Holds(":1.7"));
    EXPECT_EQ(table.HolderLeft(":1.7"), 0u);
}

TEST(Inhibitions, ProgramsAtOnceAreLimitedAndAChattyOneIsSaidAFewTimes) {
    InhibitionTable table;
    // Each turn uses a bus name of its own, so the limit met here is the one on programs, not the
    // share of one program.
    for (std::size_t i = 0; i < win16::MostInhibitingPrograms; ++i) {
        ASSERT_NE(table.Add(":1." + std::to_string(i), "p", "").cookie, 0u) << i;
    }
    EXPECT_EQ(table.Add(":2.0", "one too many", "").cookie, 0u);
    // One program leaving frees exactly the place that :2.0 was refused a moment ago.
    table.HolderLeft(":1.0");
    EXPECT_NE(table.Add(":2.0", "now there is room", "").cookie, 0u);

    InhibitionTable chatty;
    unsigned said = 0, last = 0;
    // Each clip goes from nothing held to one and back, and both changes would be worth saying.
    // That makes 200 changes in all, of which MostSaidChanges may be said and one is marked as the
    // last.
    for (int clip = 0; clip < 100; ++clip) {
        InhibitionTable::Added added = chatty.Add(":1.1", "clips", "video");
        InhibitionTable::Removed removed = chatty.Remove(":1.1", added.cookie);
        said += (added.said.say ? 1 : 0) + (removed.said.say ? 1 : 0);
        last += (added.said.last ? 1 : 0) + (removed.said.last ? 1 : 0);
    }
    EXPECT_EQ(said, win16::MostSaidChanges);
    EXPECT_EQ(last, 1u);
}

} // namespace

// What any program on the bus sends is kept and said in a few bytes: cut at a character's start
// with "..." to show it, and never with a line break that would start a log line of its own.
TEST(Inhibitions, NamesAndReasonsAreKeptAndSaidCutToASaneLength) {
    const std::string limit(win16::LongestInhibitText, 'a');
    struct Row {
        const char* name;
        std::string text;
        std::string kept;
    };
    const std::string euro = "\xE2\x82\xAC"; // three bytes
    // The cut does not split the euro sign: its first byte would still fit, but the text stops one
    // byte short of the limit instead. Each control character becomes one blank, so "\r\t" gives
    // two and the final 0x7F gives one.
    const Row rows[] = {
        {"short", "video-playing", "video-playing"},
        {"exactly the limit", limit, limit},
        {"one byte over", limit + "b", limit + "..."},
        {"a megabyte", std::string(1 << 20, 'm'),
         std::string(win16::LongestInhibitText, 'm') + "..."},
        {"a character across the cut", std::string(win16::LongestInhibitText - 1, 'e') + euro,
         std::string(win16::LongestInhibitText - 1, 'e') + "..."},
        {"line breaks and controls", "one\ntwo\r\tthree\x7F", "one two  three "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(win16::InhibitText(row.text), row.kept);
    }
    win16::InhibitionTable table;
    const std::string huge(1 << 20, 'n');
    ASSERT_NE(table.Add(":1.9", huge, huge).cookie, 0u);
    // The 3 is for the "..." that follows a cut name. An overlong name is shortened, not refused.
    EXPECT_LE(table.ApplicationOf(":1.9").size(), win16::LongestInhibitText + 3);
}
