// Reads back a Standard MIDI File of format 0 as the driver writes it: every event with its
// absolute tick. Names the defect it meets instead of reading past the end.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct SmfEvent {
    uint64_t tick;
    std::vector<uint8_t> bytes; // status and data, or FF type and data for a meta event

    // Compares tick and bytes, which lets whole event lists be compared in one step.
    bool operator==(const SmfEvent&) const = default;
};

// After an error, events holds what was read before the defect, and header fields not yet reached
// stay 0.
struct SmfFile {
    std::string error; // empty when the file read cleanly
    uint16_t format = 0;
    uint16_t tracks = 0;
    uint16_t division = 0;
    std::vector<SmfEvent> events; // without the end-of-track event
    bool endOfTrack = false;
};

inline std::ostream& operator<<(std::ostream& out, const SmfEvent& e) {
    out << "{tick " << e.tick << ":";
    for (uint8_t b : e.bytes) {
        // The cast is needed because a uint8_t would print as a character; switching back to
        // decimal keeps the next tick readable.
        out << ' ' << std::hex << int(b) << std::dec;
    }
    return out << "}";
}

// Loads the whole file, then walks it with pos, which the helper lambdas share. A file that can't
// be opened reads as empty and is reported as ending in the header.
inline SmfFile ReadSmf(const std::string& path) {
    SmfFile smf;
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    std::size_t pos = 0;
    // Relies on pos never passing the end, or the unsigned subtraction would wrap. It doesn't move
    // pos.
    auto need = [&](std::size_t n, const char* what) {
        if (data.size() - pos < n) {
            smf.error = std::string("unexpected end of file in ") + what;
            return false;
        }
        return true;
    };
    // Big-endian and unchecked, like u32: call need() first. Bytes 01 E0 give 480.
    auto u16 = [&] {
        pos += 2;
        return uint16_t(data[pos - 2] << 8 | data[pos - 1]);
    };
    auto u32 = [&] {
        pos += 4;
        return uint32_t(data[pos - 4]) << 24 | uint32_t(data[pos - 3]) << 16 |
               uint32_t(data[pos - 2]) << 8 | data[pos - 1];
    };
    // The size test comes first, so the four tag bytes exist when they are compared.
    if (!need(14, "header") || std::string(data.begin(), data.begin() + 4) != "MThd") {
        smf.error = smf.error.empty() ? "no MThd" : smf.error;
        return smf;
    }
    pos = 4;
    if (u32() != 6) {
        smf.error = "header length not 6";
        return smf;
    }
    smf.format = u16();
    smf.tracks = u16();
    smf.division = u16();
    if (!need(8, "track header") || std::string(data.begin() + 14, data.begin() + 18) != "MTrk") {
        smf.error = smf.error.empty() ? "no MTrk" : smf.error;
        return smf;
    }
    pos += 4;
    const uint32_t length = u32();
    // The single track must fill the rest of the file exactly, so a second chunk is an error.
    if (data.size() - pos != length) {
        smf.error = "track length " + std::to_string(length) + " but " +
                    std::to_string(data.size() - pos) + " bytes follow";
        return smf;
    }
    uint64_t tick = 0;
    while (pos < data.size()) {
        uint32_t delta = 0;
        // Seven bits a byte, high bits first, until a byte has its top bit clear: 83 60 gives 3 *
        // 128 + 96 = 480. A fifth byte is refused, so delta stays within 28 bits.
        for (int i = 0;; ++i) {
            if (i == 4) {
                smf.error = "variable-length number too long";
                return smf;
            }
            if (!need(1, "delta time")) {
                return smf;
            }
            const uint8_t b = data[pos++];
            delta = delta << 7 | (b & 0x7F);
            if ((b & 0x80) == 0) {
                break;
            }
        }
        tick += delta;
        if (!need(1, "event")) {
            return smf;
        }
        // Only peeked at; pos stays on the status so that size and the copy include it.
        const uint8_t status = data[pos];
        SmfEvent event{tick, {}};
        std::size_t size = 0;
        if (status == 0xFF) {
            if (!need(3, "meta event")) {
                return smf;
            }
            // Counts FF, the type and the length byte before the data, so the copied bytes hold
            // the length at index 2.
            size = 3 + data[pos + 2];
        } else if (status >= 0x80 && status <= 0xEF) {
            // The mask matches 0xC0 to 0xDF, program change and channel pressure, which carry one
            // data byte instead of two.
            size = (status & 0xE0) == 0xC0 ? 2 : 3;
        } else {
            smf.error = "running status or system event at tick " + std::to_string(tick);
            return smf;
        }
        if (!need(size, "event data")) {
            return smf;
        }
        event.bytes.assign(data.begin() + pos, data.begin() + pos + size);
        pos += size;
        // The one way to finish without an error; running out of bytes between events ends the
        // loop and reports the missing end.
        if (status == 0xFF && event.bytes[1] == 0x2F) {
            smf.endOfTrack = true;
            if (pos != data.size()) {
                smf.error = "bytes after the end of the track";
            }
            return smf;
        }
        smf.events.push_back(std::move(event));
    }
    smf.error = "no end-of-track event";
    return smf;
}
