/*
 * Turns the counts of damage met in a song into one line of text, then zeroes them. LoadSong
 * clears the counts before reading, the readers add to them, and the report walks a table that
 * pairs each counter with its wording.
 */
#include "songfiles/read_defects.h"

#include "common/text_buffer.h"

#include <cstdio>
#include <string>

SongReadDefects ReadDefects;

namespace {

// A new counter needs a row here as well as a term in Total(); without the row the line could end
// with nothing after its colon.
struct DefectName {
    uint32_t SongReadDefects::*count;
    const char* what;
};

constexpr DefectName DefectNames[] = {
    {&SongReadDefects::chunkEndsInEvent, "a track chunk ending inside an event"},
    {&SongReadDefects::fileEndsInChunk, "the file ending inside a track chunk"},
    {&SongReadDefects::longVarLen, "a variable-length number longer than four bytes"},
    {&SongReadDefects::dataWithoutStatus, "a data byte with no status before it"},
    {&SongReadDefects::eventPastChunk, "an event running past its chunk"},
    {&SongReadDefects::partialRecordChunks, "a chunk ending in part of a record"},
};

} // namespace

void ClearReadDefects() {
    ReadDefects = {};
}

void ReportReadDefects(SongProblemReporter report) {
    if (ReadDefects.Total() == 0) {
        return;
    }
    std::string met;
    for (const DefectName& name : DefectNames) {
        const uint32_t count = ReadDefects.*name.count;
        if (count != 0) {
            // With longVarLen at 3 and eventPastChunk at 1: "a variable-length number longer than
            // four bytes (3 times), an event running past its chunk".
            met += (met.empty() ? "" : ", ") + std::string(name.what) +
                   (count > 1 ? " (" + std::to_string(count) + " times)" : "");
        }
    }
    // A song that repeats, or a playlist of one damaged song, is said once, not at every start.
    static std::string lastSaid;
    if (lastSaid != SongPath) {
        lastSaid = SongPath;
        char line[TextBufferSize + 512];
        std::snprintf(line, sizeof line,
                      "the song %s is damaged and plays as far as it could be read: %s\n", SongPath,
                      met.c_str());
        report(line);
    }
    // Cleared even when the line was held back, so that counts do not pile up over repeats.
    ClearReadDefects();
}
