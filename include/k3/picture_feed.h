// The picture feed: a companion's picture for a saver whose screen is not a window the companion
// can draw in (on Wayland a program cannot draw on another's surface). The saver makes one block
// of shared memory, lays out in it one area per output, and hands it to the companion it starts;
// the companion draws frames into it, and the saver copies each output's area onto that output.
//
// Who writes what, and why neither waits:
// - the saver writes the header and the layout, and only reads frames. It keeps its own copy of
//   every size and offset and trusts no number the companion can write: from shared memory it
//   takes only frame numbers and pixels, so a companion gone wrong can spoil the picture, never
//   the saver that holds the keyboard;
// - the companion writes frames into FrameCount buffers in turn (frame n into buffer
//   n % FrameCount), each under a sequence number that is odd while the frame is drawn, and then
//   names the newest whole frame. It never looks at the reader;
// - a reader copies the newest whole frame and checks its sequence again afterwards: a copy the
//   writer drew over meanwhile is seen, and the reader takes the newest frame again, a few times
//   at most, before it keeps the picture it has.
// Pixels are XRGB8888: one 32-bit word 0x00RRGGBB per pixel, in the host's byte order (Wayland's
// and X's usual format), rows `stride` bytes apart.
//
// A writer checks Magic, Version and the block's shape before it reads anything else.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace picture_feed {

// The decimal number of the block's descriptor, which the companion inherits.
constexpr const char* EnvironmentName = "KADENZO_PICTURE_FEED";
constexpr uint32_t Magic = 0x4650334B; // "K3PF"
constexpr uint32_t Version = 1;
// Three buffers: the writer draws in one while the reader may still copy the newest, and one
// more keeps a slow copy whole through a whole frame of the writer's.
constexpr uint32_t FrameCount = 3;
constexpr uint32_t MaxAreas = 16;
constexpr uint32_t BytesPerPixel = 4;
// Each buffer's room: 64 Mi pixels, eight 4K outputs. The block is sparse, so only the pages a
// layout uses cost memory.
constexpr uint64_t FrameCapacity = uint64_t{256} << 20;
constexpr uint64_t PageSize = 4096;
// How often a reader takes the newest frame again when the writer drew over its copy.
constexpr int ReadTries = 3;

struct Size {
    uint32_t width = 0, height = 0;
};

struct Area {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Area&) const = default;
};

// What the companion draws for: a canvas holding each output's area.
struct Layout {
    uint32_t serial = 0; // 0: no layout yet
    uint32_t width = 0, height = 0, stride = 0;
    uint32_t areaCount = 0;
    Area areas[MaxAreas] = {};
};

// A sequence lock: odd while its writer is changing what it guards.
struct SequenceLock {
    std::atomic<uint32_t> sequence;
};

struct LayoutPart {
    SequenceLock lock;
    std::atomic<uint32_t> serial;
    std::atomic<uint32_t> width, height, stride;
    std::atomic<uint32_t> areaCount;
    std::atomic<uint32_t> areas[MaxAreas][4]; // x, y, width, height
};

struct FrameState {
    // 2n + 1 while frame n is drawn in this buffer, 2n + 2 once it is whole; 0 before any.
    std::atomic<uint64_t> sequence;
    std::atomic<uint32_t> layoutSerial; // the layout frame n was drawn for
};

struct Block {
    std::atomic<uint32_t> magic; // written last, once the rest is ready
    uint32_t version;
    uint32_t headerSize; // sizeof(Block) of the saver
    uint32_t frameCount;
    uint64_t frameCapacity;       // bytes of each frame buffer
    uint64_t framesOffset;        // where buffer 0 starts, from the start of the block
    uint64_t totalSize;           // of the whole shared memory
    LayoutPart layout;            // the saver's
    std::atomic<uint64_t> latest; // the companion's: the newest whole frame's number + 1
    FrameState frames[FrameCount];
};

// Atomics in memory shared between processes must not need a lock of their own.
static_assert(std::atomic<uint64_t>::is_always_lock_free &&
              std::atomic<uint32_t>::is_always_lock_free);

// Where the pixels start and how big the shared memory is for buffers of `frameCapacity`.
constexpr uint64_t FramesOffset() {
    return (sizeof(Block) + PageSize - 1) / PageSize * PageSize;
}
constexpr uint64_t TotalSize(uint64_t frameCapacity = FrameCapacity) {
    return FramesOffset() + FrameCount * frameCapacity;
}

// ---- The sequence locks ----

template <typename F> void WriteLocked(SequenceLock& lock, F change) {
    const uint32_t s = lock.sequence.load(std::memory_order_relaxed);
    lock.sequence.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    change();
    lock.sequence.store(s + 2, std::memory_order_release);
}

// Runs `read` until it saw a moment when the writer changed nothing; false after `tries`.
template <typename F> bool ReadLocked(const SequenceLock& lock, F read, int tries = 64) {
    for (int i = 0; i < tries; ++i) {
        const uint32_t before = lock.sequence.load(std::memory_order_acquire);
        if ((before & 1) != 0) {
            continue;
        }
        read();
        std::atomic_thread_fence(std::memory_order_acquire);
        if (lock.sequence.load(std::memory_order_relaxed) == before) {
            return true;
        }
    }
    return false;
}

// ---- The layout ----

// Outputs of these sizes side by side, left to right at the top, in the order given. An output
// that would leave the canvas bigger than a buffer holds, or past MaxAreas, gets no area; its
// screen stays black.
inline Layout SideBySide(std::span<const Size> sizes, uint64_t frameCapacity = FrameCapacity) {
    Layout layout;
    for (const Size& size : sizes) {
        if (layout.areaCount == MaxAreas) {
            break;
        }
        const uint64_t width = uint64_t{layout.width} + size.width;
        const uint64_t height = size.height > layout.height ? size.height : layout.height;
        if (size.width == 0 || size.height == 0 || width * height * BytesPerPixel > frameCapacity) {
            continue;
        }
        layout.areas[layout.areaCount++] = {layout.width, 0, size.width, size.height};
        layout.width = static_cast<uint32_t>(width);
        layout.height = static_cast<uint32_t>(height);
    }
    layout.stride = layout.width * BytesPerPixel;
    return layout;
}

// Whether a layout read from shared memory describes areas inside a canvas that fits a buffer.
inline bool Fits(const Layout& layout, uint64_t frameCapacity) {
    if (layout.areaCount > MaxAreas ||
        uint64_t{layout.stride} < uint64_t{layout.width} * BytesPerPixel ||
        uint64_t{layout.stride} * layout.height > frameCapacity) {
        return false;
    }
    for (uint32_t i = 0; i < layout.areaCount; ++i) {
        const Area& a = layout.areas[i];
        if (uint64_t{a.x} + a.width > layout.width || uint64_t{a.y} + a.height > layout.height) {
            return false;
        }
    }
    return true;
}

// The saver's: a new layout, under the next serial.
inline void WriteLayout(Block& block, Layout& layout) {
    LayoutPart& part = block.layout;
    layout.serial = part.serial.load(std::memory_order_relaxed) + 1;
    WriteLocked(part.lock, [&] {
        constexpr auto relaxed = std::memory_order_relaxed;
        part.serial.store(layout.serial, relaxed);
        part.width.store(layout.width, relaxed);
        part.height.store(layout.height, relaxed);
        part.stride.store(layout.stride, relaxed);
        part.areaCount.store(layout.areaCount, relaxed);
        for (uint32_t i = 0; i < MaxAreas; ++i) {
            const Area& a = layout.areas[i];
            part.areas[i][0].store(a.x, relaxed);
            part.areas[i][1].store(a.y, relaxed);
            part.areas[i][2].store(a.width, relaxed);
            part.areas[i][3].store(a.height, relaxed);
        }
    });
}

// The companion's: the layout as the saver last wrote it; false while the saver is writing it.
inline bool ReadLayout(const Block& block, Layout& layout) {
    const LayoutPart& part = block.layout;
    return ReadLocked(part.lock, [&] {
        constexpr auto relaxed = std::memory_order_relaxed;
        layout.serial = part.serial.load(relaxed);
        layout.width = part.width.load(relaxed);
        layout.height = part.height.load(relaxed);
        layout.stride = part.stride.load(relaxed);
        layout.areaCount = part.areaCount.load(relaxed);
        for (uint32_t i = 0; i < MaxAreas; ++i) {
            layout.areas[i] = {part.areas[i][0].load(relaxed), part.areas[i][1].load(relaxed),
                               part.areas[i][2].load(relaxed), part.areas[i][3].load(relaxed)};
        }
    });
}

// The saver's: a fresh (zero-filled) block of TotalSize(frameCapacity) bytes made ready.
inline void Initialise(Block& block, uint64_t frameCapacity = FrameCapacity) {
    block.version = Version;
    block.headerSize = sizeof(Block);
    block.frameCount = FrameCount;
    block.frameCapacity = frameCapacity;
    block.framesOffset = FramesOffset();
    block.totalSize = TotalSize(frameCapacity);
    block.magic.store(Magic, std::memory_order_release);
}

// ---- The writer's side (the companion) ----

enum class Fit { Ok, TooSmall, NotAFeed, OtherVersion, BadShape };

// Whether `size` bytes at `memory` hold a feed this writer can draw in.
inline Fit Check(const void* memory, std::size_t size) {
    if (memory == nullptr || size < 8) {
        return Fit::TooSmall;
    }
    const auto* block = static_cast<const Block*>(memory);
    if (block->magic.load(std::memory_order_acquire) != Magic) {
        return Fit::NotAFeed;
    }
    if (block->version != Version) {
        return Fit::OtherVersion;
    }
    if (size < sizeof(Block)) {
        return Fit::TooSmall;
    }
    if (block->headerSize != sizeof(Block) || block->frameCount != FrameCount ||
        block->framesOffset < sizeof(Block) || block->frameCapacity == 0 ||
        block->frameCapacity > (uint64_t{1} << 40) || block->totalSize != size ||
        block->framesOffset + FrameCount * block->frameCapacity > size) {
        return Fit::BadShape;
    }
    return Fit::Ok;
}

// Where a frame is drawn: width x height pixels (the canvas), `stride` pixels a row.
struct Canvas {
    uint32_t* pixels = nullptr;
    uint32_t width = 0, height = 0, stride = 0;
};

// The companion's place in a block that Check found fit.
class Writer {
  public:
    Writer(Block& block, std::size_t size) : block_(block), size_(size) {
        next_ = block_.latest.load(std::memory_order_relaxed);
    }

    // The layout to draw for: true when it is not the one of the last call (and fits), so that
    // the companion lays out its picture again.
    bool Follow(Layout& layout) {
        Layout read;
        if (!ReadLayout(block_, read) || read.serial == layout_.serial ||
            !Fits(read, block_.frameCapacity)) {
            layout = layout_;
            return false;
        }
        layout_ = read;
        layout = layout_;
        return true;
    }

    // Frame n's buffer, for the layout of the last Follow; the frame is the reader's only once
    // Publish is called. Its pixels are what was drawn there FrameCount frames ago.
    Canvas Begin() {
        FrameState& state = block_.frames[next_ % FrameCount];
        state.sequence.store(2 * next_ + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        Canvas canvas;
        canvas.pixels = reinterpret_cast<uint32_t*>(reinterpret_cast<unsigned char*>(&block_) +
                                                    block_.framesOffset +
                                                    (next_ % FrameCount) * block_.frameCapacity);
        canvas.width = layout_.width;
        canvas.height = layout_.height;
        canvas.stride = layout_.stride / BytesPerPixel;
        return canvas;
    }

    void Publish() {
        FrameState& state = block_.frames[next_ % FrameCount];
        state.layoutSerial.store(layout_.serial, std::memory_order_relaxed);
        state.sequence.store(2 * next_ + 2, std::memory_order_release);
        ++next_;
        block_.latest.store(next_, std::memory_order_release);
    }

    // The number the next frame will have.
    uint64_t Next() const { return next_; }
    std::size_t Size() const { return size_; }

  private:
    Block& block_;
    std::size_t size_;
    Layout layout_;
    uint64_t next_ = 0;
};

// ---- The reader's side (the saver) ----

enum class Take {
    Copied,  // a newer frame's area is in the destination
    Same,    // the newest frame is the one shown
    NoFrame, // none yet, or none drawn for the present layout: keep what is shown
    Busy,    // the writer drew over every copy tried: keep what is shown, try on the next frame
};

// The saver's place in its own block. Every size it uses is its own: the capacity it made the
// block with and the layout it wrote.
class Reader {
  public:
    Reader(const Block& block, uint64_t frameCapacity)
        : block_(block), frameCapacity_(frameCapacity) {}

    // The layout the saver has just written (WriteLayout), to copy areas of.
    void Use(const Layout& layout) { layout_ = layout; }
    const Layout& Current() const { return layout_; }

    // Copies area `index` of the newest whole frame into `destination` (at least that area's
    // width x height pixels, `stride` bytes a row) when it is newer than *shown, which then
    // names it.
    Take CopyArea(uint32_t index, void* destination, std::size_t stride, uint64_t* shown) {
        auto* to = static_cast<unsigned char*>(destination);
        return Read(index, shown, [&](const unsigned char* from, std::size_t fromStride) {
            const std::size_t rowBytes = std::size_t{layout_.areas[index].width} * BytesPerPixel;
            for (uint32_t row = 0; row < layout_.areas[index].height; ++row) {
                std::memcpy(to + row * stride, from + row * fromStride, rowBytes);
            }
        });
    }

    // The same with a copy of the caller's: copy(first pixel of the area, the canvas's stride in
    // bytes) is called once per frame tried and must read only that area's rows.
    template <typename Copy> Take Read(uint32_t index, uint64_t* shown, Copy copy) {
        if (index >= layout_.areaCount || layout_.serial == 0) {
            return Take::NoFrame;
        }
        const Area& area = layout_.areas[index];
        for (int attempt = 0; attempt < ReadTries; ++attempt) {
            const uint64_t latest = block_.latest.load(std::memory_order_acquire);
            if (latest == 0) {
                return Take::NoFrame;
            }
            if (latest == *shown) {
                return Take::Same;
            }
            const uint64_t n = latest - 1;
            const FrameState& state = block_.frames[n % FrameCount];
            const uint64_t before = state.sequence.load(std::memory_order_acquire);
            if (before != 2 * n + 2) {
                continue; // overtaken: a later frame is being drawn in that buffer already
            }
            if (state.layoutSerial.load(std::memory_order_relaxed) != layout_.serial) {
                return Take::NoFrame;
            }
            const unsigned char* frame = reinterpret_cast<const unsigned char*>(&block_) +
                                         FramesOffset() + (n % FrameCount) * frameCapacity_;
            copy(frame + std::size_t{area.y} * layout_.stride + std::size_t{area.x} * BytesPerPixel,
                 std::size_t{layout_.stride});
            // The pixels are copied with plain loads while the writer may store to them: what
            // the copy got is used only when the sequence shows that nobody drew there meanwhile.
            std::atomic_thread_fence(std::memory_order_acquire);
            if (state.sequence.load(std::memory_order_relaxed) != before) {
                continue; // torn: the writer began a later frame in it while we copied
            }
            *shown = latest;
            return Take::Copied;
        }
        return Take::Busy;
    }

  private:
    const Block& block_;
    uint64_t frameCapacity_;
    Layout layout_;
};

} // namespace picture_feed
