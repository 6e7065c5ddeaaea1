// The inhibitions that programs hold over the session bus, kept apart from the bus itself: who
// holds which cookie, whether its reason holds the saver off, and the limits that keep one
// program from costing the idle timer more than a few kilobytes and a few microseconds a call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace win16 {

// The rule the desktop's screen savers go by: a video holds the saver off, and so does a reason
// we cannot tell; a program that only plays sound, downloads or keeps unsaved work does not
// keep the screen from blanking. The first row whose word the reason contains, in any case,
// decides. The man page's table shows these rows.
enum class ReasonWeight { Holds, DoesNotHold };
struct ReasonRule {
    std::string_view word;
    ReasonWeight weight;
};
std::span<const ReasonRule> ReasonRules();
ReasonWeight WeighReason(std::string_view reason);

// A program's name and its reason are kept and said cut to this many bytes: they come from any
// program on the bus, and one that sends a megabyte of each must cost neither the table's memory
// nor the log's room for the user's other lines.
constexpr std::size_t LongestInhibitText = 128;
// The text as it is kept and said: cut to LongestInhibitText at a character's start, with "..."
// where it was cut, and every control character (a newline would start a line of its own in
// the log) as a blank.
std::string InhibitText(std::string_view text);

// Far above what a browser with many playing tabs asks for, far below what would cost us.
constexpr std::size_t MostInhibitionsPerProgram = 256;
// Holds and releases said in the log for one program; a program that inhibits for each of a
// thousand short clips is not worth a thousand lines.
constexpr unsigned MostSaidChanges = 8;
// Programs holding inhibitions at once; each costs one match rule on our bus connection, of the
// 50,000 that the session bus allows one connection.
constexpr std::size_t MostInhibitingPrograms = 4096;

class InhibitionTable {
  public:
    // What a change means for the log: a program's first hold after none, and its last
    // release, are said, the first MostSaidChanges of them for each program; the last of those
    // says that more go unsaid.
    struct Said {
        bool say = false;
        bool last = false;
    };
    struct Added {
        uint32_t cookie = 0;       // 0 when refused
        std::string refusal;       // why, when refused
        bool firstRefusal = false; // the first refusal this program has had
        bool newHolder = false;    // the program is new to the table: it needs watching
        bool holds = false;        // its reason holds the saver off
        Said said;
    };
    struct Removed {
        bool found = false; // false when `holder` holds no inhibition with that cookie
        Said said;          // for its last release
    };
    // `holder` is the program's unique name on the bus. A program stays in the table, with or
    // without inhibitions, until it leaves the bus (HolderLeft).
    Added Add(const std::string& holder, std::string_view application, std::string_view reason);
    Removed Remove(const std::string& holder, uint32_t cookie);
    // All of the holder's inhibitions go, and the holder; how many inhibitions there were.
    std::size_t HolderLeft(const std::string& holder);
    void Clear();

    bool Holds(const std::string& holder) const { return holders_.count(holder) != 0; }
    const std::string& ApplicationOf(const std::string& holder) const;
    std::size_t Held() const { return held_; } // inhibitions that hold the saver off
    std::size_t Count() const { return inhibitions_.size(); }

  private:
    struct Inhibition {
        std::string holder;
        bool holds = false;
    };
    struct Holder {
        std::string application; // as its latest first inhibition named it
        std::vector<uint32_t> cookies;
        bool refused = false;
        unsigned changesSaid = 0;
    };
    Said Say(Holder& holder);
    void Forget(std::map<uint32_t, Inhibition>::iterator at);

    std::map<uint32_t, Inhibition> inhibitions_;
    std::unordered_map<std::string, Holder> holders_;
    std::size_t held_ = 0;
    uint32_t next_ = 1;
};

} // namespace win16
