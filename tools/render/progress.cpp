/*
 * Draws a one-line progress bar on stderr by rewriting the line after a carriage return, and
 * formats music time for it and for the run's closing summary. Show leaves the cursor on the bar's
 * line with no newline, so Clear must come before other text goes to stderr. Clear also resets
 * drawn_, which lets the next Show draw at once.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>

Progress::Progress(bool enabled) : enabled_(enabled && ::isatty(STDERR_FILENO) == 1) {}

// Cuts to tenths and never rounds up: 3,723,456,789 microseconds give 37,234 tenths, shown as
// 1:02:03.4.
void FormatMusicTime(uint64_t micros, char* out, std::size_t size) {
    const uint64_t tenths = micros / 100'000;
    const uint64_t seconds = tenths / 10;
    if (seconds >= 3600) {
        std::snprintf(out, size, "%llu:%02llu:%02llu.%llu",
                      static_cast<unsigned long long>(seconds / 3600),
                      static_cast<unsigned long long>(seconds / 60 % 60),
                      static_cast<unsigned long long>(seconds % 60),
                      static_cast<unsigned long long>(tenths % 10));
    } else {
        std::snprintf(out, size, "%llu:%02llu.%llu", static_cast<unsigned long long>(seconds / 60),
                      static_cast<unsigned long long>(seconds % 60),
                      static_cast<unsigned long long>(tenths % 10));
    }
}

void Progress::Show(unsigned song, unsigned songs, uint64_t songMicros, uint64_t boundMicros) {
    if (!enabled_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - last_ < std::chrono::milliseconds(100)) {
        return;
    }
    last_ = now;
    drawn_ = true;
    // The bar fills with the songs done; the current song counts by its share of the bound,
    // since no song says how long it is before it ends.
    constexpr int Width = 30;
    // song counts from 1, and songs and boundMicros must not be zero. Halfway to the bound in song
    // 2 of 4 gives (1 + 0.5) / 4 = 0.375, so 11 of 30 cells are filled.
    const double done = (song - 1 + static_cast<double>(songMicros) / boundMicros) / songs;
    const int filled = static_cast<int>(done * Width);
    char bar[Width + 1];
    for (int i = 0; i < Width; ++i) {
        bar[i] = i < filled ? '#' : '.';
    }
    bar[Width] = '\0';
    char time[32];
    FormatMusicTime(songMicros, time, sizeof(time));
    std::fprintf(stderr, "\r[%s] song %u of %u, %s ", bar, song, songs, time);
    std::fflush(stderr);
}

void Progress::Clear() {
    if (enabled_ && drawn_) {
        std::fprintf(stderr, "\r%*s\r", 60, "");
        std::fflush(stderr);
        drawn_ = false;
    }
}
