/*
 * Draws a companion's frames into shared memory that the saver hands down as an open descriptor,
 * so no window or display is involved. PictureFeedDescriptor finds the descriptor in the
 * environment, PictureFeed::Map checks and maps it, and RunInPictureFeed then calls DrawFrame at a
 * steady pace until StopWanted. Each frame follows the feed's layout, is painted into one of its
 * buffers and is published with the boxes that changed.
 */
#include "fed_picture.h"

#include "frame_pace.h"

#include "companion_program.h"
#include "log/problem_log.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace companion {

namespace {

constexpr int64_t NanosPerSecond = 1'000'000'000;

// Monotonic time, so that setting the system clock neither stalls nor rushes the frames. The
// seconds are 64 bits wide before the multiplication, which would overflow 32 bits after about two
// seconds.
int64_t MonotonicNanos() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * NanosPerSecond + now.tv_nsec;
}

} // namespace

// Unset or empty gives nullopt, and the caller goes on to look for a display; a value that names
// no open descriptor gives -1, which still selects the feed and fails there. "7x" leaves `end` at
// the x and so gives -1.
std::optional<int> PictureFeedDescriptor() {
    const char* text = std::getenv(picture_feed::EnvironmentName);
    if (text == nullptr || *text == 0) {
        return std::nullopt;
    }
    char* end = nullptr;
    errno = 0;
    const long fd = std::strtol(text, &end, 10);
    if (errno != 0 || *end != 0 || fd < 0 || fd > 65535 ||
        fcntl(static_cast<int>(fd), F_GETFD) < 0) {
        return -1;
    }
    return static_cast<int>(fd);
}

// Returns null with the reason in `why` on failure. The descriptor stays open either way; nothing
// here closes it.
std::unique_ptr<PictureFeed> PictureFeed::Map(int fd, std::string* why) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
        *why = "it is no shared memory";
        return nullptr;
    }
    // What another user could read or write is no picture of the saver's.
    if (info.st_uid != geteuid() || (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        *why = "it is not this user's alone";
        return nullptr;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        *why = std::string("it cannot be mapped: ") + std::strerror(errno);
        return nullptr;
    }
    // Nothing we start (a companion has no children of its own today) is to hold the feed.
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    // Owns the mapping from here on, so the failing returns below unmap it through the destructor.
    std::unique_ptr<PictureFeed> feed(new PictureFeed);
    feed->memory_ = memory;
    feed->size_ = size;
    switch (picture_feed::Check(memory, size)) {
    case picture_feed::Fit::Ok:
        feed->writer_ = std::make_unique<picture_feed::Writer>(
            *static_cast<picture_feed::Block*>(memory), size);
        return feed;
    case picture_feed::Fit::OtherVersion:
        *why = "it is of another version than this companion draws in (" +
               std::to_string(picture_feed::Version) + ")";
        return nullptr;
    case picture_feed::Fit::TooSmall:
    case picture_feed::Fit::NotAFeed:
    case picture_feed::Fit::BadShape:
        *why = "it holds no picture feed";
        return nullptr;
    }
    return nullptr;
}

// The writer goes first, as it was built on the block inside the mapping.
PictureFeed::~PictureFeed() {
    writer_.reset();
    if (memory_ != nullptr) {
        munmap(memory_, size_);
    }
}

void DrawFrame(picture_feed::Writer& writer, FedPicture& picture, Painter& painter) {
    picture_feed::Layout layout;
    if (writer.Follow(layout)) {
        std::vector<Area> areas;
        for (uint32_t i = 0; i < layout.areaCount; ++i) {
            const picture_feed::Area& a = layout.areas[i];
            areas.push_back({static_cast<int>(a.x), static_cast<int>(a.y),
                             static_cast<int>(a.width), static_cast<int>(a.height)});
        }
        picture.Layout(areas);
    }
    // Nothing is begun or published in this case; the caller's loop keeps its pace and asks again
    // next time.
    if (layout.serial == 0 || layout.areaCount == 0) {
        return; // no output to draw for
    }
    const auto buffer = static_cast<uint32_t>(writer.Next() % picture_feed::FrameCount);
    const picture_feed::Canvas canvas = writer.Begin();
    painter.Begin(canvas, buffer, layout.serial);
    picture.Draw(painter, static_cast<int>(canvas.width), static_cast<int>(canvas.height));
    // The saver copies (and the compositor takes) only the tiles that changed.
    std::vector<Rect> changed;
    // When this is false, the writer is given no boxes at all, not even the empty one.
    if (painter.Changed(&changed)) {
        writer.Changed(0, 0, 0, 0); // nothing, unless a box says otherwise
        for (const Rect& r : changed) {
            writer.Changed(static_cast<uint32_t>(r.x), static_cast<uint32_t>(r.y),
                           static_cast<uint32_t>(r.w), static_cast<uint32_t>(r.h));
        }
    }
    writer.Publish();
    picture.Published();
}

int RunInPictureFeed(int fd, double frameSeconds, const MakeFedPicture& make) {
    std::string why;
    std::unique_ptr<PictureFeed> feed = fd >= 0 ? PictureFeed::Map(fd, &why) : nullptr;
    if (feed == nullptr) {
        kadenzo::SayProblem("%s: %s=\"%s\" names no picture feed to draw in (%s)\n", ProgramName(),
                            picture_feed::EnvironmentName,
                            std::getenv(picture_feed::EnvironmentName),
                            fd >= 0 ? why.c_str() : "no such descriptor");
        return 1;
    }
    // Declared after `feed`, the picture and the painter are destroyed before the memory is
    // unmapped.
    std::unique_ptr<FedPicture> picture = make();
    Painter painter;
    FramePace pace(frameSeconds);
    int64_t next = MonotonicNanos();
    while (!StopWanted()) {
        DrawFrame(feed->Writer(), *picture, painter);
        // Deadlines add up, so drawing time does not slow the pace. With 40 ms frames from 0, a
        // frame done at 10 waits 30; one done at 55 waits nothing, and the next deadline is 95,
        // not 80.
        next += static_cast<int64_t>(pace.FrameSeconds() * NanosPerSecond);
        const int64_t now = MonotonicNanos();
        if (next < now) {
            next = now; // a frame that came late is not caught up with a burst
        }
        // The clamp above keeps the difference from being negative, and the split keeps the
        // nanoseconds below one second, as nanosleep requires.
        const timespec wait{static_cast<time_t>((next - now) / NanosPerSecond),
                            static_cast<long>((next - now) % NanosPerSecond)};
        nanosleep(&wait, nullptr); // a stop signal cuts it short
    }
    return 0;
}

} // namespace companion
