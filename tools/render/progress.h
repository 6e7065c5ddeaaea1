// The progress bar on a terminal: songs done and the music time of the song being played.
#pragma once

#include <chrono>
#include <cstdint>

class Progress {
  public:
    explicit Progress(bool enabled);
    // Redrawn at most ten times a second of real time.
    void Show(unsigned song, unsigned songs, uint64_t songMicros, uint64_t boundMicros);
    void Clear();

  private:
    bool enabled_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_{};
};

// "1:02:03.4" or "2:03.4": music time for people.
void FormatMusicTime(uint64_t micros, char* out, std::size_t size);
