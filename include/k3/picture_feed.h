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

#include "k3/sequence_lock.h"
#include <algorithm>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace picture_feed {

// The decimal number of the block's descriptor, which the companion inherits.
constexpr const char* EnvironmentName = "KADENZO_PICTURE_FEED";
constexpr uint32_t Magic = 0x4650334B; // "K3PF"
constexpr uint32_t Version = 2;        // 2: each frame says which tiles changed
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
// What changed since the frame before is told in tiles: the canvas cut into Tiles x Tiles, a bit
// each, so that a reader copies (and a compositor takes) only those, however many boxes a
// companion drew.
constexpr uint32_t Tiles = 64;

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

using sequence_lock::ReadLocked;
using sequence_lock::SequenceLock;
using sequence_lock::WriteLocked;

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
    // Row r's bit c: tile (c, r) of frame n may differ from frame n - 1.
    std::atomic<uint64_t> changed[Tiles];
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
static_assert(Tiles == 64, "a tile row is one 64-bit word");

// A tile's size in a layout's canvas: the canvas cut into Tiles columns and Tiles rows.
inline Size TileSize(const Layout& layout) {
    return {(layout.width + Tiles - 1) / Tiles > 0 ? (layout.width + Tiles - 1) / Tiles : 1,
            (layout.height + Tiles - 1) / Tiles > 0 ? (layout.height + Tiles - 1) / Tiles : 1};
}

// Where the pixels start and how big the shared memory is for buffers of `frameCapacity`.
constexpr uint64_t FramesOffset() {
    return (sizeof(Block) + PageSize - 1) / PageSize * PageSize;
}
constexpr uint64_t TotalSize(uint64_t frameCapacity = FrameCapacity) {
    return FramesOffset() + FrameCount * frameCapacity;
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
        for (uint64_t& row : changed_) {
            row = ~uint64_t{0}; // all of it, unless the writer says what
        }
        told_ = false;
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

    // Between Begin and Publish: what of the canvas may differ from the frame before. A writer
    // that never says it has changed all of it.
    void Changed(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
        if (!told_) {
            for (uint64_t& row : changed_) {
                row = 0;
            }
            told_ = true;
        }
        if (width == 0 || height == 0 || x >= layout_.width || y >= layout_.height) {
            return;
        }
        const picture_feed::Size tile = TileSize(layout_);
        const uint32_t right = (std::min(x + width, layout_.width) - 1) / tile.width;
        const uint32_t bottom = (std::min(y + height, layout_.height) - 1) / tile.height;
        uint64_t columns = 0;
        for (uint32_t c = x / tile.width; c <= right && c < Tiles; ++c) {
            columns |= uint64_t{1} << c;
        }
        for (uint32_t r = y / tile.height; r <= bottom && r < Tiles; ++r) {
            changed_[r] |= columns;
        }
    }

    void Publish() {
        FrameState& state = block_.frames[next_ % FrameCount];
        for (uint32_t r = 0; r < Tiles; ++r) {
            state.changed[r].store(changed_[r], std::memory_order_relaxed);
        }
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
    uint64_t changed_[Tiles] = {};
    bool told_ = false;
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

    // As CopyArea, but into a destination that holds the frame before *held (0: nothing of
    // ours): only the tiles that changed since are copied, and *changed gets the part of the area
    // they cover (in the area's own coordinates), for the compositor's damage. When the frames
    // between are no longer all in the block, or one was drawn for another layout, the whole area
    // is copied.
    Take CopyChanges(uint32_t index, void* destination, std::size_t stride, uint64_t* held,
                     Area* changed) {
        if (index >= layout_.areaCount || layout_.serial == 0) {
            return Take::NoFrame;
        }
        const Area& area = layout_.areas[index];
        auto* to = static_cast<unsigned char*>(destination);
        for (int attempt = 0; attempt < ReadTries; ++attempt) {
            const uint64_t latest = block_.latest.load(std::memory_order_acquire);
            if (latest == 0) {
                return Take::NoFrame;
            }
            if (latest == *held) {
                return Take::Same;
            }
            const uint64_t n = latest - 1;
            const FrameState& state = block_.frames[n % FrameCount];
            const uint64_t before = state.sequence.load(std::memory_order_acquire);
            if (before != 2 * n + 2) {
                continue;
            }
            if (state.layoutSerial.load(std::memory_order_relaxed) != layout_.serial) {
                return Take::NoFrame;
            }
            // The frames after the one held: their tiles, while their buffers still hold them.
            uint64_t tiles[Tiles];
            bool whole = *held == 0 || *held > latest || latest - *held > FrameCount;
            for (uint32_t r = 0; r < Tiles; ++r) {
                tiles[r] = 0;
            }
            for (uint64_t k = whole ? latest : *held; k < latest; ++k) {
                const FrameState& other = block_.frames[k % FrameCount];
                if (other.sequence.load(std::memory_order_acquire) != 2 * k + 2 ||
                    other.layoutSerial.load(std::memory_order_relaxed) != layout_.serial) {
                    whole = true;
                    break;
                }
                for (uint32_t r = 0; r < Tiles; ++r) {
                    tiles[r] |= other.changed[r].load(std::memory_order_relaxed);
                }
            }
            const unsigned char* frame = reinterpret_cast<const unsigned char*>(&block_) +
                                         FramesOffset() + (n % FrameCount) * frameCapacity_;
            Area box;
            if (whole) {
                CopyRect(frame, {area.x, area.y, area.width, area.height}, area, to, stride);
                box = {0, 0, area.width, area.height};
            } else {
                box = CopyTiles(frame, tiles, area, to, stride);
            }
            std::atomic_thread_fence(std::memory_order_acquire);
            bool drawnOver = state.sequence.load(std::memory_order_relaxed) != before;
            for (uint64_t k = whole ? latest : *held; k < latest && !drawnOver; ++k) {
                drawnOver = block_.frames[k % FrameCount].sequence.load(
                                std::memory_order_relaxed) != 2 * k + 2;
            }
            if (drawnOver) {
                continue;
            }
            *held = latest;
            *changed = box;
            return Take::Copied;
        }
        return Take::Busy;
    }

  private:
    // Copies `rect` (canvas coordinates, inside `area`) to its place in the area's destination.
    void CopyRect(const unsigned char* frame, const Area& rect, const Area& area, unsigned char* to,
                  std::size_t stride) const {
        const std::size_t bytes = std::size_t{rect.width} * BytesPerPixel;
        for (uint32_t y = rect.y; y < rect.y + rect.height; ++y) {
            std::memcpy(to + (y - area.y) * stride + std::size_t{rect.x - area.x} * BytesPerPixel,
                        frame + std::size_t{y} * layout_.stride +
                            std::size_t{rect.x} * BytesPerPixel,
                        bytes);
        }
    }

    // Copies the marked tiles that meet the area, a run of neighbouring ones at a time; the part of
    // the area they cover, in its own coordinates.
    Area CopyTiles(const unsigned char* frame, const uint64_t* tiles, const Area& area,
                   unsigned char* to, std::size_t stride) const {
        const Size tile = TileSize(layout_);
        uint32_t left = area.width, top = area.height, right = 0, bottom = 0;
        for (uint32_t r = area.y / tile.height; r < Tiles && r * tile.height < area.y + area.height;
             ++r) {
            const uint32_t y0 = std::max(r * tile.height, area.y);
            const uint32_t y1 = std::min((r + 1) * tile.height, area.y + area.height);
            for (uint32_t c = area.x / tile.width;
                 c < Tiles && c * tile.width < area.x + area.width; ++c) {
                if ((tiles[r] >> c & 1) == 0) {
                    continue;
                }
                uint32_t last = c;
                while (last + 1 < Tiles && (last + 1) * tile.width < area.x + area.width &&
                       (tiles[r] >> (last + 1) & 1) != 0) {
                    ++last;
                }
                const uint32_t x0 = std::max(c * tile.width, area.x);
                const uint32_t x1 = std::min((last + 1) * tile.width, area.x + area.width);
                CopyRect(frame, {x0, y0, x1 - x0, y1 - y0}, area, to, stride);
                left = std::min(left, x0 - area.x);
                right = std::max(right, x1 - area.x);
                top = std::min(top, y0 - area.y);
                bottom = std::max(bottom, y1 - area.y);
                c = last;
            }
        }
        return right > left && bottom > top ? Area{left, top, right - left, bottom - top} : Area{};
    }

    const Block& block_;
    uint64_t frameCapacity_;
    Layout layout_;
};

} // namespace picture_feed
