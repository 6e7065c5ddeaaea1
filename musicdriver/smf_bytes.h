// The few pieces of a Standard MIDI File that the driver reads for itself, to name a song and to
// know its length for a companion: the file's start read without waiting, big-endian numbers,
// variable-length quantities and the header that says where the chunks begin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace k3 {

uint32_t BigEndian32(const uint8_t* p);

// A variable-length quantity at `at`, at most four bytes; false past `end`.
bool ReadQuantity(const uint8_t* bytes, std::size_t end, std::size_t& at, uint32_t& value);

// Where the chunks after an "MThd" header of at least six bytes begin; nullopt for anything else.
std::optional<std::size_t> FirstChunkAt(const uint8_t* bytes, std::size_t size);

// Calls `meta` with the tick, type and data of each meta event of the track from `at` to `end`,
// until it answers false, the track ends or a defect stops the walk; the tick the walk reached.
// A damaged track counts as far as it could be read.
using MetaEvent =
    std::function<bool(uint64_t tick, uint8_t type, const uint8_t* data, uint32_t length)>;
uint64_t WalkTrack(const uint8_t* bytes, std::size_t at, std::size_t end, const MetaEvent& meta);

// Up to `limit` bytes from the file's start, never waiting on a FIFO; the buffer grows as the
// file is read, since a song is a few kilobytes and the limit far more. Empty when it cannot be
// opened.
std::vector<uint8_t> ReadFileStart(const std::string& hostPath, std::size_t limit);

} // namespace k3
