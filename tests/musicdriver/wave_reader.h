// Reading back what the driver wrote: a 16-bit PCM WAV file, checked against its own header, and
// the General MIDI SoundFont the synth tests play.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Debian's small General MIDI SoundFont keeps these tests quick; the full one serves as well.
inline std::string TestSoundFont() {
    for (const char* path :
         {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/default-GM.sf2"}) {
        if (std::filesystem::exists(path)) {
            return path;
        }
    }
    return {};
}

struct Wave {
    std::string error;
    uint32_t rate = 0;
    uint16_t channels = 0;
    std::vector<int16_t> samples;
    std::size_t Frames() const { return channels == 0 ? 0 : samples.size() / channels; }
};

inline Wave ReadWave(const std::string& path) {
    Wave wave;
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), {});
    auto le32 = [&](std::size_t at) {
        return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 |
               uint32_t(d[at + 3]) << 24;
    };
    if (d.size() < 44 || std::string(d.begin(), d.begin() + 4) != "RIFF" ||
        std::string(d.begin() + 8, d.begin() + 16) != "WAVEfmt ") {
        wave.error = "no RIFF WAVE header";
        return wave;
    }
    if (le32(4) != d.size() - 8 || le32(40) != d.size() - 44) {
        wave.error = "sizes in the header do not match the file";
        return wave;
    }
    wave.channels = uint16_t(d[22] | d[23] << 8);
    wave.rate = le32(24);
    wave.samples.resize((d.size() - 44) / 2);
    for (std::size_t i = 0; i < wave.samples.size(); ++i) {
        wave.samples[i] = int16_t(d[44 + 2 * i] | d[45 + 2 * i] << 8);
    }
    return wave;
}
