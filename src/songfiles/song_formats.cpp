/*
 * Turns a song type into a SongFormat, and that into a row of one constant table. The loader takes
 * byte order, chunk tags and window reader from that row, so no state is kept here.
 */
#include "songfiles/song_formats.h"

#include "songfiles/song_file.h"
#include "songfiles/track_readers.h"

#include <iterator>

namespace {

constexpr SongChunk MidiChunks[] = {{"MTrk", ChunkRole::Track, nullptr}};
// "CPGR", "CPKS", "CPCL", "CPSE", "CPPH" and any tag of a later version are not ours to read.
constexpr SongChunk ComposerChunks[] = {
    {"CPTR", ChunkRole::Track, nullptr},
    {"CPTE", ChunkRole::List, &ComposerTempo},
    {"CPME", ChunkRole::List, &ComposerMeter},
};
constexpr SongChunk TapedeckChunks[] = {
    {"TDTR", ChunkRole::Track, nullptr},
    {"TDTS", ChunkRole::List, &TapedeckMeter},
    {"TDTE", ChunkRole::List, &TapedeckTempo},
};

// Rows stand in SongFormat's order, because ReaderOf uses the enum value as the index. The None
// row has a null readWindow, which must not be called.
constexpr SongFormatReader Readers[] = {
    {ReadMidiWindow, WindowRecords::MidiEvents, false, true, true, MidiChunks, true},
    {ReadComposerWindow, WindowRecords::NoteEvents, true, false, false, ComposerChunks, false},
    {ReadTapedeckWindow, WindowRecords::NoteEvents, true, false, false, TapedeckChunks, false},
    {nullptr, WindowRecords::NoteEvents, false, false, false, {}, false},
};
// Catches a missing or extra row, but not two rows swapped.
static_assert(std::size(Readers) == static_cast<std::size_t>(SongFormat::None) + 1);

} // namespace

SongFormat SongFormatOf(int16_t songType) {
    // NotASong (-1) passes this test too, so callers must rule out negative types themselves, as
    // LoadSong does.
    if (songType <= SongMidiLast) {
        return SongFormat::StandardMidi;
    }
    if (songType == SongComposer) {
        return SongFormat::Composer;
    }
    if (songType == SongTapedeck) {
        return SongFormat::Tapedeck;
    }
    return SongFormat::None;
}

// The reference stays valid for the whole run; format is not range-checked.
const SongFormatReader& ReaderOf(SongFormat format) {
    return Readers[static_cast<std::size_t>(format)];
}
