/*
 * Keeps the same inhibitions in two views, by cookie and by the program holding them, with a
 * running count of those that hold the saver off. Adding checks the limits, weighs the reason and
 * enters the cookie in both views; removing one, or all that a departed program held, takes it out
 * of both. A program's entry outlives its last inhibition, so its log allowance and refusal mark
 * carry on.
 */
#include "idle/inhibitions.h"

#include <algorithm>
#include <cctype>

namespace win16 {
namespace {

// Video comes first, so "audio and video" holds, as a film with sound must.
constexpr ReasonRule Rules[] = {
    {"video", ReasonWeight::Holds},          {"audio", ReasonWeight::DoesNotHold},
    {"sound", ReasonWeight::DoesNotHold},    {"music", ReasonWeight::DoesNotHold},
    {"download", ReasonWeight::DoesNotHold}, {"unsaved", ReasonWeight::DoesNotHold},
};

bool ContainsIgnoringCase(std::string_view text, std::string_view word) {
    auto same = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    };
    return std::search(text.begin(), text.end(), word.begin(), word.end(), same) != text.end();
}

const std::string NoApplication;

} // namespace

std::string InhibitText(std::string_view text) {
    std::size_t length = text.size();
    bool cut = false;
    if (length > LongestInhibitText) {
        cut = true;
        // The loop below reads text[128], the first byte left out, which exists as the text is
        // longer. A two-byte character at bytes 127 and 128 thus brings the length down to 127.
        length = LongestInhibitText;
        // Back to the start of a UTF-8 character, so that no half of one is kept.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
            --length;
        }
    }
    std::string kept(text.substr(0, length));
    for (char& c : kept) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
        // letters would turn into blanks.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = ' ';
        }
    }
    return cut ? kept + "..." : kept;
}

std::span<const ReasonRule> ReasonRules() {
    return Rules;
}

ReasonWeight WeighReason(std::string_view reason) {
    for (const ReasonRule& rule : Rules) {
        if (ContainsIgnoringCase(reason, rule.word)) {
            return rule.weight;
        }
    }
    return ReasonWeight::Holds;
}

InhibitionTable::Added InhibitionTable::Add(const std::string& holder, std::string_view application,
                                            std::string_view reason) {
    Added added;
    auto found = holders_.find(holder);
    // A program already in the table may add more even when the table is full. Both limits are
    // checked before a cookie is taken, so a refusal uses none up.
    if (found == holders_.end() && holders_.size() >= MostInhibitingPrograms) {
        added.refusal = std::to_string(MostInhibitingPrograms) +
                        " programs hold inhibitions already, the most the idle timer takes";
        return added;
    }
    if (found != holders_.end() && found->second.cookies.size() >= MostInhibitionsPerProgram) {
        added.refusal = "this program holds " + std::to_string(MostInhibitionsPerProgram) +
                        " inhibitions already, the most one program may hold; release one first";
        added.firstRefusal = !found->second.refused;
        found->second.refused = true;
        return added;
    }
    // Live cookies are at most a million of four billion, so the search ends at once.
    while (next_ == 0 || inhibitions_.count(next_) != 0) {
        // After 4294967295 the counter wraps to 0, which is passed over because a cookie of 0
        // means refused.
        ++next_;
    }
    added.cookie = next_++;
    added.newHolder = found == holders_.end();
    added.holds = WeighReason(reason) == ReasonWeight::Holds;
    if (added.newHolder) {
        found = holders_.emplace(holder, Holder{}).first;
    }
    if (found->second.cookies.empty()) {
        found->second.application = InhibitText(application);
        added.said = Say(found->second);
    }
    found->second.cookies.push_back(added.cookie);
    inhibitions_.emplace(added.cookie, Inhibition{holder, added.holds});
    held_ += added.holds ? 1 : 0;
    return added;
}

// Leaves the holder's own cookie list to the caller. The count is lowered first, as the erase
// destroys the entry it reads.
void InhibitionTable::Forget(std::map<uint32_t, Inhibition>::iterator at) {
    held_ -= at->second.holds ? 1 : 0;
    inhibitions_.erase(at);
}

// Holds and releases draw on one allowance: with the limit at 8, calls 1 to 7 set say alone, the
// 8th sets last too, and later ones set neither.
InhibitionTable::Said InhibitionTable::Say(Holder& holder) {
    Said said;
    if (holder.changesSaid < MostSaidChanges) {
        said.say = true;
        said.last = ++holder.changesSaid == MostSaidChanges;
    }
    return said;
}

InhibitionTable::Removed InhibitionTable::Remove(const std::string& holder, uint32_t cookie) {
    Removed removed;
    auto at = inhibitions_.find(cookie);
    if (at == inhibitions_.end() || at->second.holder != holder) {
        return removed;
    }
    removed.found = true;
    Forget(at);
    Holder& entry = holders_.at(holder);
    entry.cookies.erase(std::find(entry.cookies.begin(), entry.cookies.end(), cookie));
    if (entry.cookies.empty()) {
        removed.said = Say(entry);
    }
    return removed;
}

std::size_t InhibitionTable::HolderLeft(const std::string& holder) {
    auto found = holders_.find(holder);
    if (found == holders_.end()) {
        return 0;
    }
    for (uint32_t cookie : found->second.cookies) {
        Forget(inhibitions_.find(cookie));
    }
    std::size_t count = found->second.cookies.size();
    holders_.erase(found);
    return count;
}

// next_ runs on, so that a late release of an old cookie does not hit an inhibition added just
// after.
void InhibitionTable::Clear() {
    inhibitions_.clear();
    holders_.clear();
    held_ = 0;
}

const std::string& InhibitionTable::ApplicationOf(const std::string& holder) const {
    auto found = holders_.find(holder);
    return found == holders_.end() ? NoApplication : found->second.application;
}

} // namespace win16
