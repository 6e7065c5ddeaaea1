// How our song files are laid out where more than one side reads or writes them: the header that
// every song file and playlist starts with, a Jukebox playlist's entries, and the headers of the
// own kinds' track chunks. The song readers, the driver (which names the song and its playlist
// place to the note feed) and the score tool that writes the demo songs all go by these.
#pragma once

#include <cstddef>
#include <cstdint>

namespace song_layout {

constexpr std::size_t HeaderSize = 14; // every song file and playlist starts with it

// A Jukebox playlist ("JKBX"): after the header, one entry a song, a DOS path (NUL included) and
// a marker that says whether the entry plays.
constexpr std::size_t PlaylistEntrySize = 94;
constexpr std::size_t PlaylistPathSize = 90;
constexpr std::size_t PlaylistMarkerOffset = 90;
constexpr uint16_t EmptyEntryMarker = 0x00FF; // any other value plays
// Entry offsets are 16-bit: 14 + 94 x 697 is the last that fits, so a playlist announcing more
// entries would have its later ones read from inside earlier ones.
constexpr std::size_t MostPlaylistEntries = 698;

// The header of a Composer and of a Tapedeck track chunk, before its records.
constexpr std::size_t ComposerTrackHeaderSize = 62;
constexpr std::size_t TapedeckTrackHeaderSize = 55;

} // namespace song_layout
