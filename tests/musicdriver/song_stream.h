// A song as the program hands it to the driver, built from a plain list of timed items: the
// record pairs (gaps of 240 ticks or more bridged by fillers, the end pair conductor first) and
// the Standard MIDI File events that playing them must give.
#pragma once

#include "smf_reader.h"

#include "k3/driver_abi.h"

#include <cstdint>
#include <vector>

struct StreamItem {
    enum Kind { Channel, Tempo, Meter } kind;
    uint64_t tick;
    uint8_t a; // status, bpm, or beats per bar
    uint8_t b; // data1, or clocks per beat
    uint8_t c; // data2
};

struct RecordPair {
    DWORD track;
    DWORD conductor;
    bool conductorFirst = false;
};

inline std::vector<RecordPair> PairsOf(const std::vector<StreamItem>& items) {
    using namespace driver_abi;
    std::vector<RecordPair> pairs;
    uint64_t clock = 0;
    for (const StreamItem& item : items) {
        while (item.tick - clock >= OverflowTicks) {
            pairs.push_back({TrackRecord(NoOperation, TimingOverflow, 0, 0),
                             ConductorRecord(NoOperation, TimingOverflow, 0)});
            clock += OverflowTicks;
        }
        const BYTE t = static_cast<BYTE>(item.tick - clock);
        clock = item.tick;
        switch (item.kind) {
        case StreamItem::Channel:
            pairs.push_back(
                {TrackRecord(item.a, t, item.b, item.c), ConductorRecord(NoOperation, t, 0)});
            break;
        case StreamItem::Tempo:
            pairs.push_back(
                {TrackRecord(NoOperation, t, 0, 0), ConductorRecord(ConductorTempo, t, item.a)});
            break;
        case StreamItem::Meter:
            pairs.push_back({TrackRecord(NoOperation, t, 0, 0),
                             ConductorRecord(ConductorBeatsPerBar, t, item.a)});
            pairs.push_back({TrackRecord(NoOperation, 0, 0, 0),
                             ConductorRecord(ConductorBeatClocks, 0, item.b)});
            break;
        }
    }
    pairs.push_back({TrackRecord(EndOfData, 0, 0, 0), ConductorRecord(EndOfData, 0, 0), true});
    return pairs;
}

inline std::vector<SmfEvent> SmfEventsOf(const std::vector<StreamItem>& items) {
    std::vector<SmfEvent> events;
    for (const StreamItem& item : items) {
        switch (item.kind) {
        case StreamItem::Channel:
            if ((item.a & 0xE0) == 0xC0) {
                events.push_back({item.tick, {item.a, item.b}});
            } else {
                events.push_back({item.tick, {item.a, item.b, item.c}});
            }
            break;
        case StreamItem::Tempo: {
            const uint32_t us = 60'000'000u / item.a;
            events.push_back(
                {item.tick, {0xFF, 0x51, 3, uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)}});
            break;
        }
        case StreamItem::Meter: {
            // The beat as a power of two: 96 MIDI clocks a whole note, 48 a half, 24 a quarter...
            const uint8_t power = item.b >= 96   ? 0
                                  : item.b >= 48 ? 1
                                  : item.b >= 24 ? 2
                                  : item.b >= 12 ? 3
                                                 : 4;
            events.push_back({item.tick, {0xFF, 0x58, 4, item.a, power, item.b, 8}});
            break;
        }
        }
    }
    return events;
}

// A song of `notes` notes over four channels, with a meter at the start, tempo changes every
// 50 notes, program changes, gaps long enough to need fillers, and every note ended.
inline std::vector<StreamItem> GeneratedSong(unsigned notes) {
    std::vector<StreamItem> items = {{StreamItem::Meter, 0, 3, 24, 0},
                                     {StreamItem::Tempo, 0, 100, 0, 0}};
    uint64_t tick = 0;
    for (unsigned i = 0; i < notes; ++i) {
        const uint8_t channel = i % 4;
        const uint8_t note = static_cast<uint8_t>(40 + (i * 7) % 48);
        if (i % 64 == 0) {
            items.push_back({StreamItem::Channel, tick, static_cast<uint8_t>(0xC0 | channel),
                             static_cast<uint8_t>(i % 128), 0});
        }
        items.push_back(
            {StreamItem::Channel, tick, static_cast<uint8_t>(0x90 | channel), note, 90});
        tick += 20 + (i % 5) * 13;
        // A tempo change stands before the events of its tick, as the program queues it.
        if (i % 50 == 49) {
            items.push_back(
                {StreamItem::Tempo, tick, static_cast<uint8_t>(60 + (i / 50 * 37) % 180), 0, 0});
        }
        items.push_back({StreamItem::Channel, tick, static_cast<uint8_t>(0x90 | channel), note, 0});
        if (i % 97 == 96) {
            tick += 500; // a rest that needs two fillers
        }
    }
    return items;
}
