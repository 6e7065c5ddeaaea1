// Records a PulseAudio source and prints the moment of each sound that starts after a silence,
// in nanoseconds of CLOCK_MONOTONIC, one a line: what bench/notes_sync_bench.sh compares with the
// frames Kadenzo Notes logs. Each sample's moment is the moment its block was read less the
// stream's latency and the samples after it in the block.
//   onset-recorder SOURCE SECONDS
#include <pulse/error.h>
#include <pulse/simple.h>
#include <time.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr uint32_t Rate = 44100;
constexpr int Block = 64;                   // frames read at a time: 1.5 ms
constexpr float Threshold = 0.02f;          // -34 dBFS: above the synth's tails between notes
constexpr int64_t QuietNanos = 150'000'000; // silence before an onset counts as a new one

int64_t Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: onset-recorder SOURCE SECONDS\n");
        return 2;
    }
    pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, Rate, 1};
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.fragsize = Block * sizeof(float);
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "onset-recorder", PA_STREAM_RECORD, argv[1], "bench",
                                      &spec, nullptr, &attributes, &error);
    if (stream == nullptr) {
        std::fprintf(stderr, "onset-recorder: %s\n", pa_strerror(error));
        return 1;
    }
    const int64_t end = Now() + static_cast<int64_t>(std::atof(argv[2]) * 1e9);
    std::vector<float> block(Block);
    int64_t lastLoud = 0;
    while (Now() < end) {
        if (pa_simple_read(stream, block.data(), block.size() * sizeof(float), &error) < 0) {
            std::fprintf(stderr, "onset-recorder: %s\n", pa_strerror(error));
            break;
        }
        const int64_t read = Now();
        const pa_usec_t latency = pa_simple_get_latency(stream, &error);
        for (int i = 0; i < Block; ++i) {
            if (std::fabs(block[static_cast<std::size_t>(i)]) < Threshold) {
                continue;
            }
            const int64_t at = read - static_cast<int64_t>(latency) * 1000 -
                               int64_t{Block - 1 - i} * 1'000'000'000 / Rate;
            if (at - lastLoud > QuietNanos) {
                std::printf("%lld\n", static_cast<long long>(at));
                std::fflush(stdout);
            }
            lastLoud = at;
        }
    }
    pa_simple_free(stream);
    return 0;
}
