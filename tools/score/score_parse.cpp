// Reading a score: lines into tracks of tokens, repeats expanded, tokens into timed events, and
// the meter map checked against every bar line.
#include "score.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <sstream>

namespace score {
namespace {

constexpr uint32_t LongestSong = 1u << 27;    // ticks; far beyond any song, and every delta fits a
                                              // 4-byte variable-length number
constexpr uint32_t LongestNote = 0xFFFF;      // a Composer record keeps a duration in 16 bits
constexpr std::size_t MostTokens = 1'000'000; // after repeats: a typo like }*99 nested stops here
constexpr int MostRepeats = 99;

// Each word keeps the line it was written on, and Expand copies that number along with the text,
// so an error found after the repeats are expanded still points at the source line.
struct Token {
    std::string text;
    int line = 0;
};

// Wraps the error for its trip up the stack: Fail and CheckBars throw it and ParseScore turns it
// back into a return value, so the helpers in between need no error paths of their own.
struct Failure {
    ParseError error;
};

// Joins the parts of a message. (Written out piece by piece: GCC 12 warns falsely about
// "literal" + std::string at -O3.)
template <typename... Parts> std::string Cat(const Parts&... parts) {
    std::string text;
    ((text += parts), ...);
    return text;
}

// Being noreturn, it lets callers carry on as if the check had passed: IntInRange, for instance,
// dereferences its optional straight after the call. The empty braces leave the list of further
// errors empty, so reading stops with this one error.
template <typename... Parts> [[noreturn]] void Fail(int line, const Parts&... parts) {
    throw Failure{ParseError{line, Cat(parts...), {}}};
}

std::optional<int> ParseInt(std::string_view text) {
    int value = 0;
    if (text.empty()) {
        return std::nullopt;
    }
    // from_chars skips no spaces and takes a leading minus but no plus. Requiring it to stop at
    // the very end rejects "12x", and a number too big for an int comes back as an error code
    // rather than a wrapped value.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

int IntInRange(const Token& token, std::string_view what, std::string_view text, int low,
               int high) {
    auto value = ParseInt(text);
    if (!value || *value < low || *value > high) {
        Fail(token.line, std::string(what), " must be a number from ", std::to_string(low), " to ",
             std::to_string(high), ", not \"", std::string(text), "\"");
    }
    return *value;
}

// "4", "8.", "8t", "2_8": note values, dotted, triplet, joined by ties.
uint32_t ParseDuration(const Token& token, std::string_view text) {
    // With 120 ticks to the quarter, "2_8" adds 240 and 60 to give 300. An empty part, as in "4_"
    // or a bare "C4/", has no digits and fails as not being a note value.
    uint32_t total = 0;
    while (true) {
        std::size_t cut = text.find('_');
        std::string_view part = text.substr(0, cut);
        std::size_t digits = 0;
        while (digits < part.size() && part[digits] >= '0' && part[digits] <= '9') {
            ++digits;
        }
        auto value = ParseInt(part.substr(0, digits));
        if (!value || (*value != 1 && *value != 2 && *value != 4 && *value != 8 && *value != 16 &&
                       *value != 32)) {
            Fail(token.line, "\"", std::string(part),
                 "\" is not a note value: use 1, 2, 4, 8, 16 or 32, then dots "
                 "or t for a triplet");
        }
        uint32_t ticks = TicksPerWhole / static_cast<uint32_t>(*value);
        std::size_t at = digits;
        // Each dot adds half of what the one before added: "8.." is 60 + 30 + 15 = 105 ticks. A
        // third dot would have to halve 15, so it is refused instead of rounded, which would let
        // the tracks drift apart.
        uint32_t add = ticks;
        while (at < part.size() && part[at] == '.') {
            if (add % 2 != 0) {
                Fail(token.line, "\"", std::string(part), "\" is too short to be dotted");
            }
            add /= 2;
            ticks += add;
            ++at;
        }
        // The triplet comes after the dots and takes two thirds of the dotted length: "8t" is 60 *
        // 2 / 3 = 40 ticks, so three of them fill a quarter exactly. Written the other way round,
        // as "8t.", the dot is left over and fails below.
        if (at < part.size() && part[at] == 't') {
            if (ticks * 2 % 3 != 0) {
                Fail(token.line, "\"", std::string(part), "\" is too short for a triplet");
            }
            ticks = ticks * 2 / 3;
            ++at;
        }
        if (at != part.size()) {
            Fail(token.line, "\"", std::string(part), "\" is not a note value");
        }
        total += ticks;
        if (cut == std::string_view::npos) {
            return total;
        }
        text.remove_prefix(cut + 1);
    }
}

// "C4" is 60, "F#2" 42, "Bb-1" 10, "n36" 36.
uint8_t ParsePitch(const Token& token, std::string_view text) {
    if (text.size() > 1 && text[0] == 'n') {
        return static_cast<uint8_t>(IntInRange(token, "a note number", text.substr(1), 0, 127));
    }
    // Indexed by letter from A, but counted from C, where an octave begins: A4 and B4 therefore
    // lie above C4, not below it.
    static constexpr int Semitones[7] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    if (text.empty() || text[0] < 'A' || text[0] > 'G') {
        Fail(token.line, "\"", std::string(text),
             "\" is not a note: write a letter A to G, # or b, and an octave");
    }
    int pitch = Semitones[text[0] - 'A'];
    std::size_t at = 1;
    if (at < text.size() && (text[at] == '#' || text[at] == 'b')) {
        pitch += text[at] == '#' ? 1 : -1;
        ++at;
    }
    auto octave = ParseInt(text.substr(at));
    if (!octave || *octave < -1 || *octave > 9) {
        Fail(token.line, "\"", std::string(text), "\" needs an octave from -1 to 9");
    }
    // The octave is applied after the sharp or flat, so an accidental may cross into the next one:
    // Cb4 is -1 + 60 = 59, the same key as B3. That is also why the range is checked last: Cb-1
    // comes to -1, and A9 to 129, though both octaves are allowed.
    pitch += (*octave + 1) * 12;
    if (pitch < 0 || pitch > 127) {
        Fail(token.line, "\"", std::string(text), "\" lies outside MIDI notes 0 to 127");
    }
    return static_cast<uint8_t>(pitch);
}

// Copies tokens from in to out, calling itself for each "{" and writing the repeated body out in
// full. The position is shared with the caller, so a nested call leaves it just past its own
// "}*N". Braces must be words of their own: "{C4" is passed on as a note and fails later. The two
// vectors must be different ones, since references into in are held while out grows.
void Expand(const std::vector<Token>& in, std::size_t& at, std::vector<Token>& out, bool nested) {
    while (at < in.size()) {
        const Token& token = in[at++];
        if (token.text == "{") {
            std::size_t start = out.size();
            Expand(in, at, out, true);
            // A nested call either throws or returns right after reading a "}*" token, so the
            // token before the position is the closing one, and cutting two characters off it is
            // valid.
            const Token& close = in[at - 1];
            int times = IntInRange(close, "a repeat count", std::string_view(close.text).substr(2),
                                   1, MostRepeats);
            // The body is copied out first because a vector cannot insert a range of itself. Inner
            // repeats are already expanded here: "{ C4 { D4 }*2 }*3" has a body of three tokens,
            // and ends as nine. The loop starts at 1 since the first playing is already in out.
            std::vector<Token> body(out.begin() + static_cast<std::ptrdiff_t>(start), out.end());
            for (int i = 1; i < times; ++i) {
                if (out.size() + body.size() > MostTokens) {
                    Fail(token.line, "the repeats make the track too long");
                }
                out.insert(out.end(), body.begin(), body.end());
            }
        } else if (token.text.starts_with("}")) {
            if (!nested) {
                Fail(token.line, "\"}\" without its \"{\"");
            }
            if (!token.text.starts_with("}*")) {
                Fail(token.line, "a repeat ends with }*N, N the number of times it plays");
            }
            return;
        } else {
            out.push_back(token);
        }
    }
    if (nested) {
        Fail(in.empty() ? 0 : in.back().line, "a \"{\" is never closed with }*N");
    }
}

// What is gathered about one track before it is played. The program is optional because 0 is a
// real program, so no number could stand for "not set".
struct TrackSource {
    Track track;
    int line = 0;
    int velocity = 96;
    int gate = 90;
    std::optional<uint8_t> program;
    std::vector<Token> tokens;
};

struct Timed {
    uint32_t time;
    int line;
};

// Tempo, meter and bar lines belong to the whole song, so the tracks share one of these. The maps
// are keyed by time, which sorts the changes whichever track wrote them, and the int beside each
// change is its source line, kept for error messages.
struct Conductor {
    std::map<uint32_t, std::pair<TempoChange, int>> tempos;
    std::map<uint32_t, std::pair<MeterChange, int>> meters;
    std::vector<Timed> barLines;
};

void AddTempo(Conductor& conductor, uint32_t time, uint8_t bpm, int line) {
    // try_emplace leaves an existing entry alone, so the first setting at a time stays. Repeating
    // the same value is accepted, which lets several tracks spell out the same tempo; a different
    // value is a conflict and names both lines.
    auto [it, added] = conductor.tempos.try_emplace(time, TempoChange{time, bpm}, line);
    if (!added && it->second.first.bpm != bpm) {
        Fail(line, "a different tempo was set at the same time on line ",
             std::to_string(it->second.second));
    }
}

void AddMeter(Conductor& conductor, const MeterChange& meter, int line) {
    auto [it, added] = conductor.meters.try_emplace(meter.time, meter, line);
    if (!added && (it->second.first.numerator != meter.numerator ||
                   it->second.first.denominator != meter.denominator)) {
        Fail(line, "a different meter was set at the same time on line ",
             std::to_string(it->second.second));
    }
}

// Walks one track's expanded tokens with a running clock, turning notes and programs into events
// and passing tempo, meter and bar lines to the conductor. Length, velocity and gate hold until
// changed. Since repeats are expanded first, a change carries into the next pass: in "{ C4 v=60 D4
// }*2" the second C4 plays at 60.
void Play(TrackSource& source, Conductor& conductor, uint32_t& songEnd) {
    std::vector<Token> tokens;
    std::size_t at = 0;
    Expand(source.tokens, at, tokens, false);

    Track& track = source.track;
    // Kept in 64 bits so that adding a long step cannot wrap before it is compared with
    // LongestSong. That check follows every step, so the cast to 32 bits at the top of the loop
    // loses nothing.
    uint64_t now = 0;
    uint32_t step = TicksPerQuarter;
    int velocity = source.velocity;
    int gate = source.gate;
    std::size_t sequence = 0;
    if (source.program) {
        track.events.push_back({0, EventKind::Program, *source.program, 0, 0, sequence++});
    }
    for (const Token& token : tokens) {
        std::string_view text = token.text;
        auto time = static_cast<uint32_t>(now);
        if (text == "|") {
            conductor.barLines.push_back({time, token.line});
        } else if (text.starts_with("tempo=")) {
            AddTempo(conductor, time,
                     static_cast<uint8_t>(IntInRange(token, "tempo", text.substr(6), 40, 240)),
                     token.line);
        } else if (text.starts_with("meter=")) {
            std::string_view value = text.substr(6);
            std::size_t slash = value.find('/');
            if (slash == std::string_view::npos) {
                Fail(token.line, "a meter is written like meter=3/4");
            }
            int numerator =
                IntInRange(token, "the beats of a meter", value.substr(0, slash), 1, 32);
            int denominator =
                IntInRange(token, "the beat of a meter", value.substr(slash + 1), 1, 32);
            if ((denominator & (denominator - 1)) != 0) {
                Fail(token.line, "the beat of a meter must be 1, 2, 4, 8, 16 or 32");
            }
            AddMeter(conductor,
                     {time, static_cast<uint8_t>(numerator), static_cast<uint8_t>(denominator)},
                     token.line);
        } else if (text.starts_with("prog=")) {
            auto program =
                static_cast<uint8_t>(IntInRange(token, "a program", text.substr(5), 0, 127));
            track.events.push_back({time, EventKind::Program, program, 0, 0, sequence++});
        } else if (text.starts_with("v=")) {
            velocity = IntInRange(token, "a velocity", text.substr(2), 1, 127);
        } else if (text.starts_with("gate=")) {
            gate = IntInRange(token, "a gate", text.substr(5), 1, 100);
        } else {
            // What matched no command above is taken as a note, chord or rest, so a misspelt
            // setting is reported by ParsePitch as not being a note. A length sticks: in "C4/8 D4"
            // both are eighths, and "r/2" sets the length for what follows too.
            std::size_t slash = text.find('/');
            if (slash != std::string_view::npos) {
                step = ParseDuration(token, text.substr(slash + 1));
            }
            std::string_view pitches = text.substr(0, slash);
            if (pitches != "r") {
                // In 64 bits: a long tie chain times the gate would wrap in 32.
                const uint64_t sounding =
                    std::max<uint64_t>(1, uint64_t{step} * static_cast<uint64_t>(gate) / 100);
                if (sounding > LongestNote) {
                    Fail(token.line, "a note may sound at most ", std::to_string(LongestNote),
                         " ticks");
                }
                // The notes of a chord share one start time, and the clock moves once after the
                // last. It moves by the full step, not the gated length: a quarter at gate 90
                // sounds for 108 ticks and leaves 12 silent.
                while (true) {
                    std::size_t plus = pitches.find('+');
                    uint8_t pitch = ParsePitch(token, pitches.substr(0, plus));
                    track.events.push_back({time, EventKind::Note, pitch,
                                            static_cast<uint8_t>(velocity),
                                            static_cast<uint32_t>(sounding), sequence++});
                    if (plus == std::string_view::npos) {
                        break;
                    }
                    pitches.remove_prefix(plus + 1);
                }
            }
            now += step;
            if (now > LongestSong) {
                Fail(token.line, "the track is longer than a song may be");
            }
        }
    }
    songEnd = std::max(songEnd, static_cast<uint32_t>(now));
}

uint32_t BarLength(const MeterChange& meter) {
    // Exact, because the denominator is a power of two up to 32: 3/4 and 6/8 both give 360 ticks,
    // and 32 still divides a whole note into 15.
    return meter.numerator * (TicksPerWhole / meter.denominator);
}

// Needs song.meters in time order with an entry at time 0, which Parse arranges beforehand. Unlike
// the other checks it gathers its findings instead of stopping at the first.
void CheckBars(const Score& song, const Conductor& conductor) {
    std::vector<ParseError> found;
    for (const Timed& bar : conductor.barLines) {
        // Finds the first meter after the bar line and steps back to the one in force. A bar line
        // at the very moment of a change thus counts under the new meter and passes with remainder
        // 0. In 4/4, a first bar that lacks a quarter puts its bar line at 360, and 360 % 480
        // reports it.
        auto meter = std::upper_bound(song.meters.begin(), song.meters.end(), bar.time,
                                      [](uint32_t t, const MeterChange& m) { return t < m.time; });
        --meter; // the first meter is at time 0, so there is always one at or before
        uint32_t into = (bar.time - meter->time) % BarLength(*meter);
        if (into != 0) {
            found.push_back({bar.line,
                             Cat("bar line ", std::to_string(into), " ticks into a bar of ",
                                 std::to_string(meter->numerator), "/",
                                 std::to_string(meter->denominator), " (a quarter is 120 ticks)"),
                             {}});
        }
    }
    for (std::size_t i = 1; i < song.meters.size(); ++i) {
        const MeterChange& before = song.meters[i - 1];
        const MeterChange& change = song.meters[i];
        if ((change.time - before.time) % BarLength(before) != 0) {
            found.push_back(
                {conductor.meters.at(change.time).second,
                 Cat("the meter changes in the middle of a bar of ",
                     std::to_string(before.numerator), "/", std::to_string(before.denominator)),
                 {}});
        }
    }
    if (found.empty()) {
        return;
    }
    // Bar lines were found track by track and meter changes after them, so sorting puts the errors
    // in the order of the text. The earliest becomes the main error and the rest travel in its
    // more list.
    std::stable_sort(found.begin(), found.end(),
                     [](const ParseError& a, const ParseError& b) { return a.line < b.line; });
    ParseError first = found.front();
    first.more.assign(found.begin() + 1, found.end());
    throw Failure{std::move(first)};
}

// A comment starts with a # that begins a word; the # of a sharp (F#4) is part of its note.
std::size_t CommentStart(std::string_view line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
            return i;
        }
    }
    return std::string_view::npos;
}

std::vector<Token> Words(std::string_view line, int number) {
    std::vector<Token> words;
    std::istringstream in{std::string(line)};
    std::string word;
    // Extraction splits at any whitespace, the carriage return included, so lines ending in CR LF
    // give the same words.
    while (in >> word) {
        words.push_back({word, number});
    }
    return words;
}

void ReadTrackHeader(TrackSource& source, const std::vector<Token>& words) {
    // The equals sign is refused in the name so that "track channel=1" is reported as lacking one,
    // rather than making a track called "channel=1".
    if (words.size() < 2 || words[1].text.find('=') != std::string::npos) {
        Fail(source.line, "a track starts with: track NAME channel=N [program=P] "
                          "[velocity=V] [gate=G]");
    }
    source.track.name = words[1].text;
    bool haveChannel = false;
    for (std::size_t i = 2; i < words.size(); ++i) {
        const Token& word = words[i];
        std::string_view text = word.text;
        if (text.starts_with("channel=")) {
            // Channels are written 1 to 16 but stored as 0 to 15, the form that fits the low four
            // bits of a MIDI status byte: channel=10 becomes 9.
            source.track.channel =
                static_cast<uint8_t>(IntInRange(word, "a channel", text.substr(8), 1, 16) - 1);
            haveChannel = true;
        } else if (text.starts_with("program=")) {
            source.program =
                static_cast<uint8_t>(IntInRange(word, "a program", text.substr(8), 0, 127));
        } else if (text.starts_with("velocity=")) {
            source.velocity = IntInRange(word, "a velocity", text.substr(9), 1, 127);
        } else if (text.starts_with("gate=")) {
            source.gate = IntInRange(word, "a gate", text.substr(5), 1, 100);
        } else {
            Fail(word.line, "unknown track setting \"", word.text, "\"");
        }
    }
    if (!haveChannel) {
        Fail(source.line, "track ", source.track.name, " needs channel=1..16");
    }
}

// Reads the whole text first, then plays the tracks, then checks the bars. The order matters: a
// meter written in the last track also governs bar lines in the first, so no bar can be judged
// before all tracks have been played.
Score Parse(std::string_view text) {
    Score song;
    std::vector<TrackSource> sources;
    int number = 0;
    while (!text.empty()) {
        ++number;
        std::size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        line = line.substr(0, CommentStart(line));
        if (line.find('\0') != std::string_view::npos) {
            Fail(number, "the line holds a NUL byte; a score is plain text");
        }
        std::vector<Token> words = Words(line, number);
        if (words.empty()) {
            continue;
        }
        if (words[0].text == "title") {
            if (!sources.empty() || !song.title.empty()) {
                Fail(number, "the title comes once, before the first track");
            }
            // Taken from the line rather than from the words, so that spaces inside the title
            // survive. The comment is already cut off by then: "title Waltz # slow" gives "Waltz".
            std::size_t start = line.find("title") + 5;
            std::size_t first = line.find_first_not_of(" \t\r", start);
            std::size_t last = line.find_last_not_of(" \t\r");
            if (first == std::string_view::npos) {
                Fail(number, "the title is empty");
            }
            song.title = std::string(line.substr(first, last + 1 - first));
        } else if (words[0].text == "track") {
            if (sources.size() == MaxTracks) {
                Fail(number, "a song holds at most ", std::to_string(MaxTracks), " tracks");
            }
            sources.push_back({});
            sources.back().line = number;
            ReadTrackHeader(sources.back(), words);
        } else if (sources.empty()) {
            Fail(number, "\"", words[0].text, "\" before the first track line");
        } else {
            // Music lines are joined to the latest track, so a repeat may open on one line and
            // close on another.
            auto& tokens = sources.back().tokens;
            tokens.insert(tokens.end(), words.begin(), words.end());
        }
    }
    if (sources.empty()) {
        Fail(number, "the score has no track");
    }

    Conductor conductor;
    for (TrackSource& source : sources) {
        Play(source, conductor, song.endTime);
        song.tracks.push_back(std::move(source.track));
    }
    if (song.endTime == 0) {
        Fail(number, "the score has no notes or rests, so it would last no time");
    }
    conductor.tempos.try_emplace(0, TempoChange{0, 120}, 0);
    conductor.meters.try_emplace(0, MeterChange{0, 4, 4}, 0);
    for (const auto& [time, entry] : conductor.tempos) {
        song.tempos.push_back(entry.first);
    }
    for (const auto& [time, entry] : conductor.meters) {
        song.meters.push_back(entry.first);
    }
    CheckBars(song, conductor);
    return song;
}

} // namespace

std::string ParseError::Text() const {
    return line > 0 ? Cat("line ", std::to_string(line), ": ", message) : message;
}

// The border where failures stop being exceptions. Other exceptions, such as running out of
// memory, pass through to the caller.
std::variant<Score, ParseError> ParseScore(std::string_view text) {
    try {
        return Parse(text);
    } catch (const Failure& failure) {
        return failure.error;
    }
}

} // namespace score
