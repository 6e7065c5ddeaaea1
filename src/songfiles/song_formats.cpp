/*
 * Maps a song type to a format, and the format to its reader through a table indexed by the enum's
 * value, so the rows must stand in the enum's order.
 */
#include "songfiles/song_formats.h"

#include "songfiles/song_file.h"
#include "songfiles/track_readers.h"

#include <iterator>

namespace {

constexpr SongFormatReader Readers[] = {
    {ReadMidiWindow, WindowRecords::MidiEvents, false},
    {ReadComposerWindow, WindowRecords::NoteEvents, true},
    {ReadTapedeckWindow, WindowRecords::NoteEvents, true},
    {nullptr, WindowRecords::NoteEvents, false},
};
// Catches a missing or extra row, not two rows swapped.
static_assert(std::size(Readers) == static_cast<std::size_t>(SongFormat::None) + 1);

} // namespace

SongFormat SongFormatOf(int16_t songType) {
    // Negative types pass this test too, so LoadSong rules them out itself.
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

const SongFormatReader& ReaderOf(SongFormat format) {
    return Readers[static_cast<std::size_t>(format)];
}
