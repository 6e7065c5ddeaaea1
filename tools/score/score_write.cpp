// Writing a parsed score as each of the song file kinds, byte by byte.
#include "score.h"

#include "k3/midi.h"
#include "k3/song_layout.h"

#include <algorithm>
#include <array>

namespace score {
namespace {

using Bytes = std::vector<uint8_t>;

using midi::NoteOff;
using midi::NoteOn;
using midi::ProgramChange;
constexpr uint8_t ReleaseVelocity = 0x40; // a plain note-off, as keyboards send it
constexpr uint16_t OwnFormatVersion = 1;  // the readers accept versions up to 30
constexpr uint32_t OwnHeaderLength = 6;   // header bytes 8 to 13, after magic and length
constexpr uint8_t Selected = 0x02;        // Composer selection byte of a record that plays
constexpr std::size_t ComposerTrackHeader = song_layout::ComposerTrackHeaderSize;
constexpr std::size_t TapedeckTrackHeader = song_layout::TapedeckTrackHeaderSize;
constexpr std::size_t PlaylistPath = song_layout::PlaylistPathSize;
constexpr uint16_t PlayableSlot = 0x0000; // any value but EmptyEntryMarker plays

// Keeps only the low 16 bits of the value, low byte first: 0x1234 goes out as 34 12. The casts
// drop anything higher without a sign, so a caller must know that its value fits.
void Le16(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void Le32(Bytes& out, uint32_t v) {
    Le16(out, v & 0xFFFF);
    Le16(out, v >> 16);
}
// High byte first, the order of a Standard MIDI file; the Le writers serve the other three
// formats.
void Be16(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
void Be32(Bytes& out, uint32_t v) {
    Be16(out, v >> 16);
    Be16(out, v & 0xFFFF);
}
// Copies exactly four characters and no NUL, so the tag must have at least four.
void Tag(Bytes& out, const char* tag) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(tag[i]));
    }
}
void Zeros(Bytes& out, std::size_t n) {
    out.insert(out.end(), n, 0);
}
// A MIDI variable-length number: groups of seven bits, highest first, with the top bit set on each
// byte but the last. 200 splits into 0x48 and 0x01 and goes out as 81 48. Zero still takes one
// byte, because the loop runs before it tests. Four groups hold 28 bits, so a value must be at
// most 0x0FFFFFFF.
void VarLen(Bytes& out, uint32_t v) {
    std::array<uint8_t, 4> groups{};
    int n = 0;
    do {
        groups[n++] = v & 0x7F;
        v >>= 7;
    } while (v != 0 && n < 4);
    while (n-- > 0) {
        out.push_back(static_cast<uint8_t>(groups[n] | (n > 0 ? 0x80 : 0)));
    }
}

// A track's events in playing order. At one time a program change comes before the notes, so
// the notes sound with the new instrument; otherwise the written order holds.
std::vector<Event> InTimeOrder(const Track& track) {
    std::vector<Event> events = track.events;
    // Two notes at one time compare as equal here, so it takes a stable sort to keep a chord in
    // its written order.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        if (a.time != b.time) {
            return a.time < b.time;
        }
        return a.kind == EventKind::Program && b.kind == EventKind::Note;
    });
    return events;
}

// The opening 14 bytes shared by the Composer, Tapedeck and Jukebox files: four of magic, four of
// length, then the three 16-bit fields that the length of 6 counts. The count is of chunks in the
// first two, of entries in a playlist.
void OwnHeader(Bytes& out, const char* magic, std::size_t chunks) {
    Tag(out, magic);
    Le32(out, OwnHeaderLength);
    Le16(out, OwnFormatVersion);
    Le16(out, static_cast<uint32_t>(chunks));
    Le16(out, 0);
}

// The status without a channel in it, since both callers write the channel as a byte of its own;
// WriteMidi joins the two instead.
uint8_t KindByte(const Event& event) {
    return event.kind == EventKind::Note ? NoteOn : ProgramChange;
}

// Exact for the powers of two that a denominator may be: 8 gives 3. Both 0 and 1 give 0.
uint8_t Log2(uint8_t v) {
    uint8_t n = 0;
    while (v > 1) {
        v >>= 1;
        ++n;
    }
    return n;
}

// The meter records of a Composer file carry a 16-bit span instead of a time. A span that does
// not fit is cut at a whole number of bars, so the bars keep their place.
struct Span {
    uint16_t span;
    uint8_t numerator, denominator;
};
// Each meter lasts until the next one starts, and the last until the end of the song. Meters must
// be in time order, or the unsigned subtraction below would wrap.
std::vector<Span> MeterSpans(const Score& song) {
    std::vector<Span> spans;
    for (std::size_t i = 0; i < song.meters.size(); ++i) {
        const MeterChange& m = song.meters[i];
        // The last meter gets at least one tick, so the subtraction holds even when it starts at
        // or after the end of the song.
        uint32_t end = i + 1 < song.meters.size() ? song.meters[i + 1].time
                                                  : std::max(song.endTime, m.time + 1);
        uint32_t bar = m.numerator * (TicksPerWhole / m.denominator);
        uint32_t left = end - m.time;
        // The longest run of whole bars that 16 bits can hold. In 4/4 a bar is 480 ticks and 136
        // of them make 65280, so a stretch of 100000 ticks becomes records of 65280 and 34720. A
        // bar must itself fit in 16 bits: otherwise this would be 0 and the loop below would not
        // end.
        uint32_t most = 0xFFFF / bar * bar;
        do {
            uint32_t piece = std::min(left, most);
            spans.push_back({static_cast<uint16_t>(piece), m.numerator, m.denominator});
            left -= piece;
        } while (left > 0);
    }
    return spans;
}

} // namespace

Bytes WriteMidi(const Score& song) {
    Bytes out;
    Tag(out, "MThd");
    Be32(out, 6);
    Be16(out, 1); // format 1: a conductor track, then one track per part
    Be16(out, static_cast<uint32_t>(song.tracks.size() + 1));
    Be16(out, TicksPerQuarter); // so that file ticks are song time

    // Writes one MTrk chunk. The body fills a buffer of its own first, because the chunk's length
    // stands before its data and is known only afterwards.
    auto track = [&](auto&& body) {
        Bytes data;
        uint32_t last = 0;
        // Turns song time into the distance from the previous event, which the format wants before
        // every event. Calls must come in time order, since a step back would wrap to a huge
        // distance.
        auto at = [&](uint32_t time) {
            VarLen(data, time - last);
            last = time;
        };
        body(data, at);
        // The end mark waits for the end of the song, so trailing rests are kept and a short part
        // lasts as long as the others.
        at(std::max(song.endTime, last));
        data.insert(data.end(), {midi::meta::Status, midi::meta::EndOfTrack, 0x00});
        Tag(out, "MTrk");
        Be32(out, static_cast<uint32_t>(data.size()));
        out.insert(out.end(), data.begin(), data.end());
    };
    // Writes no time of its own, so at() must be called just before it.
    auto name = [](Bytes& data, const std::string& text) {
        data.insert(data.end(), {midi::meta::Status, midi::meta::TrackName});
        VarLen(data, static_cast<uint32_t>(text.size()));
        data.insert(data.end(), text.begin(), text.end());
    };

    // The conductor track merges the tempo and meter lists, each already sorted by time, into one
    // ascending run as at() needs.
    track([&](Bytes& data, auto&& at) {
        if (!song.title.empty()) {
            at(0);
            name(data, song.title);
        }
        std::size_t t = 0, m = 0;
        while (t < song.tempos.size() || m < song.meters.size()) {
            // A meter before a tempo change at the same time: the bar starts, then its pace.
            if (m < song.meters.size() &&
                (t == song.tempos.size() || song.meters[m].time <= song.tempos[t].time)) {
                const MeterChange& meter = song.meters[m++];
                at(meter.time);
                // The denominator is stored as a power of two: 6/8 is written as 6 and 3.
                data.insert(data.end(), {midi::meta::Status, midi::meta::TimeSignature,
                                         midi::meta::TimeSignatureLength, meter.numerator,
                                         Log2(meter.denominator), 24, 8});
            } else {
                const TempoChange& tempo = song.tempos[t++];
                at(tempo.time);
                // Microseconds per quarter note, rounded down: 120 bpm gives 500000, written as 07
                // A1 20. Three bytes are enough from 4 bpm upward.
                uint32_t micros = 60'000'000u / tempo.bpm;
                data.insert(data.end(),
                            {midi::meta::Status, midi::meta::Tempo, midi::meta::TempoLength});
                data.push_back(static_cast<uint8_t>(micros >> 16));
                data.push_back(static_cast<uint8_t>(micros >> 8));
                data.push_back(static_cast<uint8_t>(micros));
            }
        }
    });

    for (const Track& part : song.tracks) {
        // Note-offs go first at any time, so a note struck again at the moment it ends is
        // struck anew rather than cut short.
        struct Message {
            uint32_t time;
            int rank; // 0 note-off, 1 program change, 2 note-on
            std::size_t sequence;
            std::array<uint8_t, 3> bytes;
            int size;
        };
        std::vector<Message> messages;
        for (const Event& e : part.events) {
            if (e.kind == EventKind::Program) {
                // Only two bytes count for a program change; the third fills the array and is left
                // out by the size.
                messages.push_back({e.time,
                                    1,
                                    e.sequence,
                                    {uint8_t(ProgramChange | part.channel), e.data1, 0},
                                    2});
            } else {
                messages.push_back({e.time,
                                    2,
                                    e.sequence,
                                    {uint8_t(NoteOn | part.channel), e.data1, e.velocity},
                                    3});
                // The score keeps a note as one event with a length, while MIDI wants a separate
                // message at its end. That message can fall after later events, hence the sort
                // below.
                messages.push_back({e.time + e.duration,
                                    0,
                                    e.sequence,
                                    {uint8_t(NoteOff | part.channel), e.data1, ReleaseVelocity},
                                    3});
            }
        }
        std::stable_sort(messages.begin(), messages.end(), [](const Message& a, const Message& b) {
            if (a.time != b.time) {
                return a.time < b.time;
            }
            if (a.rank != b.rank) {
                return a.rank < b.rank;
            }
            return a.sequence < b.sequence;
        });
        track([&](Bytes& data, auto&& at) {
            at(0);
            name(data, part.name);
            for (const Message& message : messages) {
                at(message.time);
                data.insert(data.end(), message.bytes.begin(),
                            message.bytes.begin() + message.size);
            }
        });
    }
    return out;
}

// Tempos carry absolute times, meters only their spans, and events the distance from the event
// before. The record sizes in the chunk lengths are written out as numbers, so a field added to a
// record must be added there too.
Bytes WriteComposer(const Score& song) {
    std::vector<Span> spans = MeterSpans(song);
    Bytes out;
    OwnHeader(out, "CMPS", 2 + song.tracks.size());

    Tag(out, "CPTE");
    // 11 bytes a record: 4 of time, 4 zeros, the tempo and 2 zeros.
    Le32(out, static_cast<uint32_t>(11 * song.tempos.size()));
    for (const TempoChange& tempo : song.tempos) {
        Le32(out, tempo.time);
        Zeros(out, 4);
        out.push_back(tempo.bpm);
        Zeros(out, 2);
    }

    Tag(out, "CPME");
    // Counts the spans rather than the song's meters, since a long meter may have been cut into
    // several records.
    Le32(out, static_cast<uint32_t>(10 * spans.size()));
    for (const Span& span : spans) {
        Le16(out, span.span);
        Zeros(out, 2);
        out.push_back(span.numerator);
        out.push_back(span.denominator);
        Zeros(out, 4);
    }

    for (const Track& part : song.tracks) {
        std::vector<Event> events = InTimeOrder(part);
        Tag(out, "CPTR");
        // 36 is the sum of the fields written for each event in the loop below.
        Le32(out, static_cast<uint32_t>(36 * events.size())); // the header is not counted
        out.push_back(0);
        out.push_back(part.channel);
        Zeros(out, ComposerTrackHeader - 2);
        uint32_t last = 0;
        for (const Event& e : events) {
            Zeros(out, 2);
            // Needs the sorted copy: with events out of order this difference would wrap.
            Le32(out, e.time - last);
            last = e.time;
            Zeros(out, 13);
            out.push_back(Selected);
            Le16(out, 0); // no octave shifts, no halving
            Zeros(out, 2);
            Le16(out, e.duration);
            out.push_back(KindByte(e));
            out.push_back(e.data1);
            out.push_back(e.velocity);
            out.push_back(part.channel);
            Zeros(out, 2);
            Le16(out, 0); // no extra bytes follow
            Zeros(out, 2);
        }
    }
    return out;
}

// Times are absolute and 32 bits wide throughout, so meters need no splitting and events no
// running time. Chunk lengths again rest on fixed record sizes: 6 for a tempo, 12 for a meter and
// 12 for an event.
Bytes WriteTapedeck(const Score& song) {
    Bytes out;
    OwnHeader(out, "TPDK", 2 + song.tracks.size());

    Tag(out, "TDTE");
    Le32(out, static_cast<uint32_t>(6 * song.tempos.size()));
    for (const TempoChange& tempo : song.tempos) {
        out.push_back(tempo.bpm);
        out.push_back(0);
        Le32(out, tempo.time);
    }

    Tag(out, "TDTS");
    Le32(out, static_cast<uint32_t>(12 * song.meters.size()));
    for (const MeterChange& meter : song.meters) {
        out.push_back(meter.numerator);
        out.push_back(meter.denominator);
        Zeros(out, 2);
        Le32(out, meter.time);
        Zeros(out, 4);
    }

    for (const Track& part : song.tracks) {
        std::vector<Event> events = InTimeOrder(part);
        Tag(out, "TDTR");
        Le32(out, static_cast<uint32_t>(12 * events.size())); // the header is not counted
        out.push_back(0);
        out.push_back(part.channel);
        Zeros(out, TapedeckTrackHeader - 2);
        for (const Event& e : events) {
            Le32(out, e.time);
            Le32(out, e.duration);
            out.push_back(KindByte(e));
            out.push_back(part.channel);
            out.push_back(e.data1);
            out.push_back(e.velocity);
        }
    }
    return out;
}

// All or nothing: one bad path discards the entries already built. A playlist that succeeds has at
// least its header, so an empty result can only mean failure. The reason is optional, and a null
// pointer for it is allowed.
Bytes WritePlaylist(const std::vector<std::string>& dosPaths, std::string* why) {
    constexpr std::size_t MostEntries = song_layout::MostPlaylistEntries;
    if (dosPaths.empty() || dosPaths.size() > MostEntries) {
        if (why) {
            *why = std::string("a playlist names from 1 to ")
                       .append(std::to_string(MostEntries))
                       .append(" songs");
        }
        return {};
    }
    Bytes out;
    OwnHeader(out, "JKBX", dosPaths.size());
    for (const std::string& path : dosPaths) {
        // A path as long as the field would leave no room for its NUL, and a NUL inside it would
        // end the name early for a reader that stops there.
        if (path.empty() || path.size() >= PlaylistPath || path.find('\0') != std::string::npos) {
            if (why) {
                *why = std::string("\"").append(path).append(
                    "\" does not fit a playlist entry (1 to 89 characters)");
            }
            return {};
        }
        out.insert(out.end(), path.begin(), path.end());
        // The check above leaves at least one zero here, which ends the path. A path of 21
        // characters is followed by 69 zeros, so every entry has the same size.
        Zeros(out, PlaylistPath - path.size());
        Le16(out, PlayableSlot);
        Zeros(out, 2);
    }
    return out;
}

} // namespace score
