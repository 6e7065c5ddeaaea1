// The picture feed between a companion and the saver: what the saver's reader copies whether the
// writer keeps pace, races it, laps it or lies to it, what a companion refuses to draw in, and
// that the saver's shared memory cannot be named, shrunk or kept by programs it starts.
#include "user/companion_picture.h"

#include "k3/picture_feed.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using picture_feed::Area;
using picture_feed::Size;
using picture_feed::Take;

constexpr uint64_t SmallCapacity = 64 * 1024; // room for the small canvases of these tests

// A block with small buffers in ordinary memory, the saver's reader and a companion's writer.
struct Feed {
    explicit Feed(const std::vector<Size>& outputs)
        : memory(picture_feed::TotalSize(SmallCapacity)),
          block(*new(memory.data()) picture_feed::Block{}), reader(block, SmallCapacity) {
        picture_feed::Initialise(block, SmallCapacity);
        SetOutputs(outputs);
        writer = std::make_unique<picture_feed::Writer>(block, memory.size());
    }
    void SetOutputs(const std::vector<Size>& outputs) {
        picture_feed::Layout layout = picture_feed::SideBySide(outputs, SmallCapacity);
        picture_feed::WriteLayout(block, layout);
        reader.Use(layout);
    }
    // One whole frame whose every pixel in area i is Colour(frame, i).
    void Draw() {
        Begin();
        writer->Publish();
    }
    void Begin() {
        picture_feed::Layout layout;
        writer->Follow(layout);
        const uint64_t n = writer->Next();
        picture_feed::Canvas canvas = writer->Begin();
        for (uint32_t i = 0; i < layout.areaCount; ++i) {
            const Area& a = layout.areas[i];
            for (uint32_t y = a.y; y < a.y + a.height; ++y) {
                for (uint32_t x = a.x; x < a.x + a.width; ++x) {
                    canvas.pixels[y * canvas.stride + x] = Colour(n, i);
                }
            }
        }
    }
    static uint32_t Colour(uint64_t frame, uint32_t area) {
        return 0x00100000u * (area + 1) + static_cast<uint32_t>(frame + 1);
    }

    std::vector<unsigned char> memory;
    picture_feed::Block& block;
    picture_feed::Reader reader;
    std::unique_ptr<picture_feed::Writer> writer;
};

TEST(PictureFeed, EachOutputGetsItsOwnAreaAndTheCopyKeepsToItsRows) {
    Feed feed({{5, 3}, {4, 6}});
    feed.Draw();
    for (uint32_t output = 0; output < 2; ++output) {
        const Area& area = feed.reader.Current().areas[output];
        // The destination's rows are longer than the area: what lies beyond must stay untouched.
        const std::size_t stride = (area.width + 3) * 4;
        std::vector<uint32_t> out(stride / 4 * (area.height + 1), 0xDEADBEEF);
        uint64_t shown = 0;
        ASSERT_EQ(feed.reader.CopyArea(output, out.data(), stride, &shown), Take::Copied);
        EXPECT_EQ(shown, 1u);
        for (uint32_t y = 0; y <= area.height; ++y) {
            for (uint32_t x = 0; x < stride / 4; ++x) {
                const bool inside = x < area.width && y < area.height;
                EXPECT_EQ(out[y * stride / 4 + x], inside ? Feed::Colour(0, output) : 0xDEADBEEF)
                    << "output " << output << " at " << x << "," << y;
            }
        }
    }
}

// The writer's steps run before a read, and during each copy the reader makes.
struct RaceCase {
    const char* name;
    int framesBefore;
    uint64_t shownBefore;
    std::function<void(Feed&, int attempt)> duringCopy; // may be empty
    Take expected;
    uint64_t shownAfter;
};

TEST(PictureFeed, AReaderSeesATornOrOvertakenFrameAndTriesABoundedNumberOfTimes) {
    const std::vector<RaceCase> cases = {
        {"nothing drawn yet", 0, 0, {}, Take::NoFrame, 0},
        {"a whole frame", 1, 0, {}, Take::Copied, 1},
        {"the frame already shown", 2, 2, {}, Take::Same, 2},
        {"a newer frame than the one shown", 3, 1, {}, Take::Copied, 3},
        // Two frames finished and a third begun in the buffer being copied: the copy is torn,
        // and the next try takes the newest whole frame.
        {"drawn over once while copied", 1, 0,
         [](Feed& f, int attempt) {
             if (attempt == 0) {
                 f.Draw();
                 f.Draw();
                 f.Begin();
             }
         },
         Take::Copied, 3},
        // Two frames finished during the copy: the buffer read is not drawn in yet, so the copy
        // is whole, and it is of the frame that was newest when it began.
        {"lapped but not drawn over", 1, 0,
         [](Feed& f, int attempt) {
             if (attempt == 0) {
                 f.Draw();
                 f.Draw();
             }
         },
         Take::Copied, 1},
        {"drawn over during every try", 1, 0,
         [](Feed& f, int attempt) {
             if (attempt > 0) {
                 f.writer->Publish(); // ends the frame begun during the last try
             }
             f.Draw();
             f.Draw();
             f.Begin();
         },
         Take::Busy, 0},
    };
    for (const RaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        Feed feed({{4, 4}});
        for (int i = 0; i < c.framesBefore; ++i) {
            feed.Draw();
        }
        uint64_t shown = c.shownBefore;
        int attempt = 0;
        std::vector<uint32_t> out(16);
        const Take take = feed.reader.Read(0, &shown, [&](const unsigned char* from, std::size_t) {
            std::memcpy(out.data(), from, 16); // a first row, enough to see whose it is
            if (c.duringCopy) {
                c.duringCopy(feed, attempt);
            }
            ++attempt;
        });
        EXPECT_EQ(take, c.expected);
        EXPECT_EQ(shown, c.shownAfter);
        EXPECT_LE(attempt, picture_feed::ReadTries);
        if (take == Take::Copied) {
            EXPECT_EQ(out[0], Feed::Colour(shown - 1, 0));
        }
    }
}

// A companion's frames that each change a few rectangles of a picture the test keeps, and say
// so; the saver's buffers, each holding an earlier frame, brought up to date with what changed.
struct ChangingFeed {
    ChangingFeed() : feed({{64, 32}, {32, 32}}) {
        picture_feed::Layout layout;
        feed.writer->Follow(layout);
        model.assign(std::size_t{layout.width} * layout.height, 0);
        width = layout.width;
        frames.push_back(model); // what a buffer of nothing shown holds: black
    }
    // One frame: each rectangle (canvas coordinates) painted in a colour of its frame; told, or
    // not (then all of the frame counts as changed).
    void Frame(const std::vector<Area>& changes, bool told = true) {
        const auto n = static_cast<uint32_t>(frames.size());
        for (const Area& a : changes) {
            for (uint32_t y = a.y; y < a.y + a.height; ++y) {
                for (uint32_t x = a.x; x < a.x + a.width; ++x) {
                    model[y * width + x] = 0x00010101u * n;
                }
            }
        }
        picture_feed::Canvas canvas = feed.writer->Begin();
        for (uint32_t y = 0; y < canvas.height; ++y) {
            std::memcpy(canvas.pixels + y * canvas.stride, model.data() + y * width, width * 4);
        }
        if (told) {
            feed.writer->Changed(0, 0, 0, 0);
            for (const Area& a : changes) {
                feed.writer->Changed(a.x, a.y, a.width, a.height);
            }
        }
        feed.writer->Publish();
        frames.push_back(model);
    }
    Feed feed;
    std::vector<uint32_t> model;
    uint32_t width = 0;
    std::vector<std::vector<uint32_t>> frames; // frames[k]: the picture after k frames
};

TEST(PictureFeed, ABufferThatHoldsAnEarlierFrameGetsOnlyTheTilesChangedSince) {
    constexpr uint32_t Poison = 0x00ABCDEF;
    struct Row {
        const char* name;
        std::vector<std::vector<Area>> frames; // the changes of each frame, in canvas coordinates
        int untold;                            // the frame that does not say (-1: none)
        uint64_t held;                         // the frame the buffer holds: frames[held]
        uint32_t output;
        bool whole;   // all of the output copied
        Area changed; // what the saver is told, in the output's coordinates
    };
    // Tiles are 2 x 1 pixels here: a canvas 96 pixels wide cut into 64 columns, 32 high into 64
    // rows (at least a pixel each).
    const std::vector<Row> rows = {
        {"a buffer of nothing yet", {{{3, 3, 2, 2}}}, -1, 0, 0, true, {0, 0, 64, 32}},
        {"one frame on", {{{3, 3, 2, 2}}, {{10, 20, 3, 1}}}, -1, 1, 0, false, {10, 20, 4, 1}},
        {"the second output, at its own place",
         {{{70, 5, 2, 2}}, {{80, 9, 1, 3}}},
         -1,
         1,
         1,
         false,
         {16, 9, 2, 3}},
        {"a change on the other output only",
         {{{3, 3, 2, 2}}, {{70, 5, 2, 2}}},
         -1,
         1,
         0,
         false,
         {0, 0, 0, 0}},
        {"three frames on: what each changed",
         {{{0, 0, 1, 1}}, {{4, 4, 2, 2}}, {{30, 10, 2, 2}}, {{60, 31, 4, 1}}},
         -1,
         1,
         0,
         false,
         {4, 4, 60, 28}},
        {"four frames on: no longer all in the block",
         {{{0, 0, 1, 1}}, {{4, 4, 2, 2}}, {{30, 10, 2, 2}}, {{60, 31, 4, 1}}, {{8, 8, 1, 1}}},
         -1,
         1,
         0,
         true,
         {0, 0, 64, 32}},
        {"a frame between that did not say",
         {{{0, 0, 1, 1}}, {{4, 4, 2, 2}}, {{30, 10, 2, 2}}},
         1,
         1,
         0,
         true,
         {0, 0, 64, 32}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ChangingFeed f;
        for (std::size_t k = 0; k < row.frames.size(); ++k) {
            f.Frame(row.frames[k], static_cast<int>(k) != row.untold);
        }
        const Area& area = f.feed.reader.Current().areas[row.output];
        // The buffer holds frame `held`, with a poisoned pixel in each tile the copy must leave
        // alone (every second one); its rows one pixel longer than the area, poisoned too.
        const std::size_t stride = (area.width + 1) * 4;
        std::vector<uint32_t> buffer(stride / 4 * area.height, Poison);
        for (uint32_t y = 0; y < area.height; ++y) {
            for (uint32_t x = 0; x < area.width; ++x) {
                buffer[y * stride / 4 + x] =
                    f.frames[row.held][(area.y + y) * f.width + area.x + x];
            }
        }
        const std::vector<uint32_t> before = buffer;
        uint64_t held = row.held;
        Area changed{9, 9, 9, 9};
        ASSERT_EQ(f.feed.reader.CopyChanges(row.output, buffer.data(), stride, &held, &changed),
                  Take::Copied);
        EXPECT_EQ(held, f.frames.size() - 1);
        EXPECT_EQ(changed, row.changed);
        const std::vector<uint32_t>& now = f.frames.back();
        for (uint32_t y = 0; y < area.height; ++y) {
            EXPECT_EQ(buffer[y * stride / 4 + area.width], Poison) << "past the row " << y;
            for (uint32_t x = 0; x < area.width; ++x) {
                const uint32_t got = buffer[y * stride / 4 + x];
                ASSERT_EQ(got, now[(area.y + y) * f.width + area.x + x]) << x << "," << y;
                const bool inside = x >= changed.x && x < changed.x + changed.width &&
                                    y >= changed.y && y < changed.y + changed.height;
                if (!row.whole && !inside) {
                    EXPECT_EQ(got, before[y * stride / 4 + x])
                        << "copied outside " << x << "," << y;
                }
            }
        }
    }
}

TEST(PictureFeed, AFrameDrawnForAnotherLayoutIsNotShownUntilOneForTheNewLayoutIs) {
    Feed feed({{4, 4}});
    feed.Draw();
    feed.SetOutputs({{4, 4}, {6, 2}}); // an output came
    uint64_t shown = 0;
    std::vector<uint32_t> out(36);
    EXPECT_EQ(feed.reader.CopyArea(1, out.data(), 24, &shown), Take::NoFrame);
    EXPECT_EQ(feed.reader.CopyArea(0, out.data(), 24, &shown), Take::NoFrame);
    EXPECT_EQ(feed.reader.CopyArea(2, out.data(), 24, &shown), Take::NoFrame); // no such output
    feed.Draw();
    EXPECT_EQ(feed.reader.CopyArea(1, out.data(), 24, &shown), Take::Copied);
    EXPECT_EQ(out[0], Feed::Colour(1, 1));
}

TEST(PictureFeed, NumbersAWriterMakesUpAreNeverUsedToReachMemory) {
    Feed feed({{4, 4}});
    feed.Draw();
    // Every place in the block that a companion writes, set to something it might, gone wrong.
    feed.block.latest.store(~uint64_t{0});
    for (picture_feed::FrameState& state : feed.block.frames) {
        state.sequence.store(~uint64_t{0});
    }
    uint64_t shown = 0;
    std::vector<uint32_t> out(16);
    EXPECT_EQ(feed.reader.CopyArea(0, out.data(), 16, &shown), Take::Busy);
    feed.block.frames[(~uint64_t{0} - 1) % picture_feed::FrameCount].sequence.store(
        2 * (~uint64_t{0} - 1) + 2);
    feed.block.frames[(~uint64_t{0} - 1) % picture_feed::FrameCount].layoutSerial.store(77);
    EXPECT_EQ(feed.reader.CopyArea(0, out.data(), 16, &shown), Take::NoFrame);
}

TEST(PictureFeed, OutputsAreLaidSideBySideAndThoseThatDoNotFitGetNoArea) {
    struct Row {
        const char* name;
        std::vector<Size> outputs;
        std::vector<Area> areas;
        uint32_t width, height;
    };
    // A buffer of 64 KiB holds 16384 pixels.
    const std::vector<Row> rows = {
        {"none", {}, {}, 0, 0},
        {"two of different sizes", {{40, 30}, {20, 50}}, {{0, 0, 40, 30}, {40, 0, 20, 50}}, 60, 50},
        {"one too big between two that fit",
         {{40, 30}, {200, 200}, {20, 50}},
         {{0, 0, 40, 30}, {40, 0, 20, 50}},
         60,
         50},
        {"one of no size", {{0, 30}, {20, 50}}, {{0, 0, 20, 50}}, 20, 50},
        {"exactly a buffer", {{128, 128}}, {{0, 0, 128, 128}}, 128, 128},
        {"a pixel more than a buffer", {{128, 128}, {1, 1}}, {{0, 0, 128, 128}}, 128, 128},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const picture_feed::Layout layout = picture_feed::SideBySide(row.outputs, SmallCapacity);
        ASSERT_EQ(layout.areaCount, row.areas.size());
        for (std::size_t i = 0; i < row.areas.size(); ++i) {
            EXPECT_EQ(layout.areas[i], row.areas[i]) << "area " << i;
        }
        EXPECT_EQ(layout.width, row.width);
        EXPECT_EQ(layout.height, row.height);
        EXPECT_EQ(layout.stride, row.width * 4);
        EXPECT_TRUE(picture_feed::Fits(layout, SmallCapacity));
    }
    std::vector<Size> many(picture_feed::MaxAreas + 3, Size{2, 2});
    EXPECT_EQ(picture_feed::SideBySide(many, SmallCapacity).areaCount, picture_feed::MaxAreas);
}

TEST(PictureFeed, ACompanionDrawsOnlyInABlockOfTheRightShape) {
    struct Row {
        const char* name;
        std::function<void(picture_feed::Block&, std::size_t&)> spoil;
        picture_feed::Fit fit;
    };
    using picture_feed::Fit;
    const std::vector<Row> rows = {
        {"as made", [](picture_feed::Block&, std::size_t&) {}, Fit::Ok},
        {"shorter than its magic", [](picture_feed::Block&, std::size_t& size) { size = 7; },
         Fit::TooSmall},
        {"shorter than its header",
         [](picture_feed::Block&, std::size_t& size) { size = sizeof(picture_feed::Block) - 1; },
         Fit::TooSmall},
        {"not yet made", [](picture_feed::Block& b, std::size_t&) { b.magic.store(0); },
         Fit::NotAFeed},
        {"another version",
         [](picture_feed::Block& b, std::size_t&) { b.version = picture_feed::Version + 1; },
         Fit::OtherVersion},
        {"another header", [](picture_feed::Block& b, std::size_t&) { b.headerSize += 8; },
         Fit::BadShape},
        {"other buffers", [](picture_feed::Block& b, std::size_t&) { b.frameCount = 2; },
         Fit::BadShape},
        {"pixels inside the header",
         [](picture_feed::Block& b, std::size_t&) { b.framesOffset = 8; }, Fit::BadShape},
        {"buffers past the end", [](picture_feed::Block& b, std::size_t&) { b.frameCapacity += 1; },
         Fit::BadShape},
        {"mapped shorter than it says",
         [](picture_feed::Block&, std::size_t& size) { size -= 4096; }, Fit::BadShape},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Feed feed({{4, 4}});
        std::size_t size = feed.memory.size();
        row.spoil(feed.block, size);
        EXPECT_EQ(picture_feed::Check(feed.memory.data(), size), row.fit);
    }
}

TEST(CompanionPicture, TheSaversMemoryIsNamelessSealedAndNotInheritedUnasked) {
    std::string why;
    std::unique_ptr<win16::CompanionPicture> picture =
        win16::CompanionPicture::Create({{64, 48}, {32, 24}}, &why);
    ASSERT_NE(picture, nullptr) << why;
    const int fd = picture->Descriptor();
    EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    EXPECT_EQ(fcntl(fd, F_GET_SEALS), F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
    EXPECT_NE(ftruncate(fd, 4096), 0); // no companion can shrink it under the saver
    char link[64] = {};
    ASSERT_GT(readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1), 0);
    EXPECT_EQ(std::string(link).rfind("/memfd:kadenzo-picture", 0), 0u) << link;
    struct stat info {};
    ASSERT_EQ(fstat(fd, &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "owner only";

    // A companion maps it as it inherits it, and what it draws reaches the saver's outputs.
    void* memory = mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ | PROT_WRITE,
                        MAP_SHARED, fd, 0);
    ASSERT_NE(memory, MAP_FAILED);
    const auto size = static_cast<std::size_t>(info.st_size);
    ASSERT_EQ(picture_feed::Check(memory, size), picture_feed::Fit::Ok);
    auto& block = *static_cast<picture_feed::Block*>(memory);
    picture_feed::Writer writer(block, size);
    picture_feed::Layout layout;
    ASSERT_TRUE(writer.Follow(layout));
    EXPECT_EQ(layout.width, 96u);
    EXPECT_EQ(picture->Outputs(), 2u);
    picture_feed::Canvas canvas = writer.Begin();
    for (uint32_t y = 0; y < canvas.height; ++y) {
        for (uint32_t x = 0; x < canvas.width; ++x) {
            canvas.pixels[y * canvas.stride + x] = x < 64 ? 0x00FF0000 : 0x000000FF;
        }
    }
    writer.Publish();
    std::vector<uint32_t> out(32 * 24);
    uint64_t shown = 0;
    ASSERT_EQ(picture->CopyOutput(1, out.data(), 32 * 4, &shown), Take::Copied);
    EXPECT_EQ(out[0], 0x000000FFu);
    EXPECT_EQ(out.back(), 0x000000FFu);
    picture->SetOutputs({{32, 24}});
    EXPECT_TRUE(writer.Follow(layout));
    EXPECT_EQ(layout.areaCount, 1u);
    munmap(memory, size);
}

} // namespace
