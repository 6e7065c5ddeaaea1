// The song readers read one byte per _lread call, so the read-ahead window must make such a read
// cost about what reading the byte from memory through a call costs. "ratio" is the cost of a
// one-byte _lread over that of a one-byte read from a buffer in memory (target: below 10).
#include "fixtures/temp_root.h"
#include "kernel/kernel.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t FileBytes = 64 * 1024;

// The memory side of the comparison: a read of one byte at a kept position, as a reader over a
// buffer would make it, through a call the compiler may not fold away.
struct MemoryStream {
    const unsigned char* bytes;
    std::size_t size;
    std::size_t position;
};

[[gnu::noinline]] UINT MemoryRead(MemoryStream& stream, void* buffer, UINT count) {
    std::size_t take = std::min<std::size_t>(count, stream.size - stream.position);
    std::memcpy(buffer, stream.bytes + stream.position, take);
    stream.position += take;
    return static_cast<UINT>(take);
}

std::vector<unsigned char> Contents() {
    std::vector<unsigned char> bytes(FileBytes);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<unsigned char>(i * 31);
    }
    return bytes;
}

void OneByteReads(benchmark::State& state) {
    TempRoot temp;
    const std::vector<unsigned char> bytes = Contents();
    temp.WriteFile("C:\\SONG.MID", bytes);
    HFILE file = _lopen("C:\\SONG.MID", READ);
    if (file == HFILE_ERROR) {
        state.SkipWithError("cannot open the file");
        return;
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration fileTime{}, memoryTime{};
    unsigned sum = 0;
    for (auto _ : state) {
        unsigned char byte = 0;
        auto start = Clock::now();
        _llseek(file, 0, SEEK_BEGIN);
        while (_lread(file, &byte, 1) == 1) {
            sum += byte;
        }
        auto middle = Clock::now();
        MemoryStream stream{bytes.data(), bytes.size(), 0};
        while (MemoryRead(stream, &byte, 1) == 1) {
            sum += byte;
        }
        auto end = Clock::now();
        fileTime += middle - start;
        memoryTime += end - middle;
    }
    benchmark::DoNotOptimize(sum);
    _lclose(file);
    const double reads = static_cast<double>(state.iterations()) * FileBytes;
    const double fileNs = std::chrono::duration<double, std::nano>(fileTime).count() / reads;
    const double memoryNs = std::chrono::duration<double, std::nano>(memoryTime).count() / reads;
    state.counters["lread_ns"] = fileNs;
    state.counters["memory_ns"] = memoryNs;
    state.counters["ratio"] = fileNs / memoryNs;
    state.SetItemsProcessed(static_cast<int64_t>(reads));
}
BENCHMARK(OneByteReads)->Unit(benchmark::kMillisecond);

// Seeking back and forth inside the window, as the readers do when they check a position.
void SeekAndReadByte(benchmark::State& state) {
    TempRoot temp;
    temp.WriteFile("C:\\SONG.MID", Contents());
    HFILE file = _lopen("C:\\SONG.MID", READ);
    LONG position = 0;
    unsigned char byte = 0;
    for (auto _ : state) {
        position = (position + 7) & 0x0FFF;
        _llseek(file, position, SEEK_BEGIN);
        _lread(file, &byte, 1);
        benchmark::DoNotOptimize(byte);
    }
    _lclose(file);
}
BENCHMARK(SeekAndReadByte);

} // namespace

BENCHMARK_MAIN();
