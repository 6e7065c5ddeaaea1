// Our small text score format and the song files made from it: a Standard MIDI file, a Composer
// file, a Tapedeck file and a Jukebox playlist. demo/README.md describes the format.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace score {

// Song time: 120 ticks to the quarter note, the unit of every time below.
constexpr uint32_t TicksPerQuarter = 120;
constexpr uint32_t TicksPerWhole = 4 * TicksPerQuarter;
// The loader takes at most 63 tracks; a score that needs more is refused rather than cut.
constexpr std::size_t MaxTracks = 63;

enum class EventKind : uint8_t { Note, Program };

struct Event {
    uint32_t time = 0;
    EventKind kind = EventKind::Note;
    uint8_t data1 = 0;        // note number, or program number
    uint8_t velocity = 0;     // notes only
    uint32_t duration = 0;    // sounding length of a note
    std::size_t sequence = 0; // order written, which breaks ties between events at one time
};

struct Track {
    std::string name;
    uint8_t channel = 0;
    std::vector<Event> events; // in the order written; the writers sort them by time
};

struct TempoChange {
    uint32_t time = 0;
    uint8_t bpm = 120;
};

struct MeterChange {
    uint32_t time = 0;
    uint8_t numerator = 4;
    uint8_t denominator = 4; // the note value of a beat: 1, 2, 4, 8, 16 or 32
};

struct Score {
    std::string title;
    std::vector<Track> tracks;
    std::vector<TempoChange> tempos; // by time, the first at time 0
    std::vector<MeterChange> meters; // by time, the first at time 0
    uint32_t endTime = 0;            // the end of the longest track, trailing rests included
};

struct ParseError {
    int line = 0;
    std::string message;
    std::string Text() const; // "line 12: ..."
    // The defects found beside this first one, each at its own line, in line order. Bars and
    // meters are all checked before any is refused, so a note too many on line 7 is said there,
    // not only as the meter change it puts out of step two lines on.
    std::vector<ParseError> more;
};

// Reads a whole score. Every defect is reported with its line; nothing is guessed.
std::variant<Score, ParseError> ParseScore(std::string_view text);

// The song files. Every number is checked when the score is parsed, so these cannot fail.
std::vector<uint8_t> WriteMidi(const Score& song);
std::vector<uint8_t> WriteComposer(const Score& song);
std::vector<uint8_t> WriteTapedeck(const Score& song);

// A playlist naming the given DOS paths in order. Empty on a path longer than 89 characters
// (with the reason in *why), since an entry holds at most 89 characters and its NUL.
std::vector<uint8_t> WritePlaylist(const std::vector<std::string>& dosPaths, std::string* why);

} // namespace score
