/*
 * Brings the pictures of X programs, drawn on a private X server, into a shared picture feed. Run
 * maps the feed and calls RunLayout anew for each layout; RunLayout starts the server, makes a
 * window and a hack per output, and then loops at frame pace. In that loop, damage events grow an
 * output's changed box, Fetch reads those rows into the output's shared image and marks them stale
 * for every feed buffer, and Publish copies a buffer's stale part from the image into the canvas.
 * Fetch must come before Publish in a frame, since Publish reads nothing from the server itself.
 */
#include "x_bridge.h"

#include "fed_picture.h"
#include "log/problem_log.h"
#include "private_x_server.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/prctl.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace xbridge {

namespace {

constexpr int64_t NanosPerSecond = 1'000'000'000;
// Whole nanoseconds: 1,000,000,000 / 60 gives 16,666,666.
constexpr int64_t FrameNanos = NanosPerSecond / 60; // at most an output's usual refresh

// Written by the signal handlers and read by the loops, so it has the type that a handler may set
// at any moment.
volatile std::sig_atomic_t stopRequested = 0;
pid_t parent = 0; // the saver; when it is gone, so are we

// Monotonic, so that setting the system's clock neither stalls the frames nor makes them rush.
int64_t Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * NanosPerSecond + now.tv_nsec;
}

struct Box {
    int left = 0, top = 0, right = 0, bottom = 0; // right and bottom past the last pixel
    bool Empty() const { return right <= left || bottom <= top; }
    // Grows this box to the smallest one that holds both, so it may cover pixels between them that
    // did not change: (0, 0, 10, 10) with (50, 20, 60, 30) gives (0, 0, 60, 30). Empty boxes are
    // handled apart because their zeros would otherwise count as a corner and pull left and top to
    // 0.
    void Add(const Box& other) {
        if (other.Empty()) {
            return;
        }
        if (Empty()) {
            *this = other;
            return;
        }
        left = std::min(left, other.left);
        top = std::min(top, other.top);
        right = std::max(right, other.right);
        bottom = std::max(bottom, other.bottom);
    }
};

// One output: the hack's window on the private server, what changed in it, and the hack.
struct Output {
    picture_feed::Area area;
    Window window = 0;
    Damage damage = 0;
    Box changed;                         // since the last frame
    // A buffer is written once in FrameCount frames, so changes gather here until its turn comes;
    // one box for all buffers would lose what the others have yet to receive.
    Box stale[picture_feed::FrameCount]; // what each feed buffer lacks of it
    XShmSegmentInfo segment{};           // the window's whole picture, read from the server
    XImage* image = nullptr;
    pid_t hack = 0;
};

// Starts the hack with the bridge's environment, except for the variables that would lead it to
// another display, window or to the feed. Gives its process id, or 0 when it could not be started,
// which the callers treat like a hack that has ended. No attributes are passed, so the hack stays
// in the bridge's process group.
pid_t StartHack(char** argv, const std::string& display, const std::string& authority,
                Window window) {
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string text = *variable;
        if (text.rfind("DISPLAY=", 0) != 0 && text.rfind("XAUTHORITY=", 0) != 0 &&
            text.rfind("XSCREENSAVER_WINDOW=", 0) != 0 && text.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
            text.rfind(picture_feed::EnvironmentName, 0) != 0) {
            environment.push_back(text);
        }
    }
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", window);
    environment.push_back("DISPLAY=" + display);
    environment.push_back("XAUTHORITY=" + authority);
    environment.push_back(std::string("XSCREENSAVER_WINDOW=") + id);
    // These pointers lead into the strings of environment, which must not grow or change from here
    // until the spawn.
    std::vector<char*> envp;
    for (std::string& text : environment) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The hack keeps standard input, output and error alone; the feed's descriptor and the
    // bridge's X connection do not reach it.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    pid_t child = 0;
    // posix_spawn does not search PATH, so argv[0] has to be a path to the program.
    const int error = posix_spawn(&child, argv[0], &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        kadenzo::SayProblem("kadenzo-xbridge: cannot start %s: %s\n", argv[0],
                            std::strerror(error));
        return 0;
    }
    return child;
}

// Makes the image that Fetch fills and Publish reads, its pixels in memory shared with the X
// server. The header is made first, without data, because the segment's size depends on the row
// length that Xlib chooses.
bool MakeImage(Display* display, Output& output) {
    const int screen = DefaultScreen(display);
    output.image = XShmCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, nullptr,
                                   &output.segment, output.area.width, output.area.height);
    if (output.image == nullptr) {
        return false;
    }
    output.segment.shmid = shmget(
        IPC_PRIVATE, static_cast<std::size_t>(output.image->bytes_per_line) * output.image->height,
        IPC_CREAT | 0600);
    if (output.segment.shmid < 0) {
        return false;
    }
    output.segment.shmaddr = output.image->data =
        static_cast<char*>(shmat(output.segment.shmid, nullptr, 0));
    output.segment.readOnly = False;
    const bool attached = output.segment.shmaddr != reinterpret_cast<char*>(-1) &&
                          XShmAttach(display, &output.segment) != 0;
    // XShmAttach is only queued until now; the server must have attached the segment before it is
    // marked for removal below.
    XSync(display, False);
    // Marked for removal at once: it goes when both sides have let go, however we end.
    shmctl(output.segment.shmid, IPC_RMID, nullptr);
    return attached;
}

// Reads the part of the window that changed into the image, adds it to what every feed buffer
// lacks, and gives it (in the window's coordinates; empty when nothing changed).
Box Fetch(Display* display, Output& output) {
    if (output.changed.Empty()) {
        return {};
    }
    Box& c = output.changed;
    // Damage can reach past the window, while the image has room for the window alone: in an
    // output 800 wide, a right edge of 810 becomes 800.
    c.left = std::max(c.left, 0);
    c.top = std::max(c.top, 0);
    c.right = std::min(c.right, static_cast<int>(output.area.width));
    c.bottom = std::min(c.bottom, static_cast<int>(output.area.height));
    if (c.Empty()) {
        return {};
    }
    // XShmGetImage fills a whole image, at its data's place in the segment; an image header of the
    // changed rows, over the same segment, fetches those rows alone.
    XImage rows = *output.image;
    // For a change from row 100 to 140, the header is 40 rows high and its data begins 100 rows
    // into the image. The rows are read at full width, since they must keep the image's row
    // length.
    rows.height = c.bottom - c.top;
    rows.data =
        output.image->data + static_cast<std::ptrdiff_t>(c.top) * output.image->bytes_per_line;
    XShmGetImage(display, output.window, &rows, 0, c.top, AllPlanes);
    // Every buffer lacks the change now, the one about to be written included; Publish clears that
    // one in the same frame and the others keep it until their turn.
    for (Box& stale : output.stale) {
        stale.Add(c);
    }
    // c refers to output.changed, so the box is copied before that is emptied.
    const Box fetched = c;
    output.changed = {};
    return fetched;
}

// Copies what buffer `buffer` lacks of this output from the image into the canvas.
void Publish(Output& output, const picture_feed::Canvas& canvas, uint32_t buffer) {
    Box& stale = output.stale[buffer];
    if (stale.Empty()) {
        return;
    }
    // A pixel takes four bytes, though the depth is 24 bits.
    const std::size_t bytes = static_cast<std::size_t>(stale.right - stale.left) * 4;
    for (int y = stale.top; y < stale.bottom; ++y) {
        const char* from = output.image->data +
                           static_cast<std::ptrdiff_t>(y) * output.image->bytes_per_line +
                           stale.left * 4;
        // The canvas holds all outputs, and its stride counts pixels, not bytes. With the output
        // at x 1920 and stale.left 10, each row is written from canvas column 1930.
        uint32_t* to = canvas.pixels + (std::size_t{output.area.y} + y) * canvas.stride +
                       output.area.x + stale.left;
        std::memcpy(to, from, bytes);
    }
    stale = {};
}

enum class Ending { Stopped, NewLayout, HacksEnded, Failed };

// The hacks, one per output, on a server the size of the layout's canvas, until the saver ends
// us, its outputs change or every hack has ended.
Ending RunLayout(picture_feed::Writer& writer, const picture_feed::Layout& layout, char** hack) {
    std::string why;
    // Declared before all that uses it, so its destructor ends Xvfb last, after the hacks have
    // been waited for and the display is closed.
    PrivateXServer server;
    if (!server.Start(layout.width, layout.height, &why)) {
        kadenzo::SayProblem("kadenzo-xbridge: %s\n", why.c_str());
        return Ending::Failed;
    }
    // Xlib looks here for the cookie, so it must be set before XOpenDisplay; a new layout brings a
    // new server and a new file.
    setenv("XAUTHORITY", server.Authority().c_str(), 1);
    Display* display = XOpenDisplay(server.Display().c_str());
    int damageEvent = 0, damageError = 0;
    if (display == nullptr || !XDamageQueryExtension(display, &damageEvent, &damageError) ||
        !XShmQueryExtension(display)) {
        kadenzo::SayProblem("kadenzo-xbridge: its X server has no DAMAGE or MIT-SHM\n");
        if (display != nullptr) {
            XCloseDisplay(display);
        }
        return Ending::Failed;
    }
    std::vector<Output> outputs(layout.areaCount);
    Ending ending = Ending::Stopped;
    // Stops at the first output that fails; those after it keep a null image and no hack, which
    // the clean-up below skips.
    for (uint32_t i = 0; i < layout.areaCount && ending == Ending::Stopped; ++i) {
        Output& output = outputs[i];
        output.area = layout.areas[i];
        output.window = XCreateSimpleWindow(display, DefaultRootWindow(display),
                                            static_cast<int>(output.area.x),
                                            static_cast<int>(output.area.y), output.area.width,
                                            output.area.height, 0, 0, BlackPixel(display, 0));
        // The server can give the picture of a window only while it is mapped.
        XMapWindow(display, output.window);
        output.damage = XDamageCreate(display, output.window, XDamageReportBoundingBox);
        if (!MakeImage(display, output)) {
            kadenzo::SayProblem("kadenzo-xbridge: no shared memory for the hack's picture\n");
            ending = Ending::Failed;
        }
        // Counts as changed from the start, so the first frame carries the whole window and every
        // buffer comes to hold it, even if the hack draws in one corner.
        output.changed = {0, 0, static_cast<int>(output.area.width),
                          static_cast<int>(output.area.height)};
    }
    // The hacks use connections of their own, so the windows must exist on the server before a
    // hack is given the id of one.
    XSync(display, False);
    for (Output& output : outputs) {
        if (ending == Ending::Stopped) {
            output.hack = StartHack(hack, server.Display(), server.Authority(), output.window);
        }
    }

    int64_t next = Now();
    while (ending == Ending::Stopped && stopRequested == 0 && getppid() == parent) {
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        const int64_t wait = std::max<int64_t>(0, next - Now());
        timespec pause{static_cast<time_t>(wait / NanosPerSecond),
                       static_cast<long>(wait % NanosPerSecond)};
        // Wakes for an X event, a signal or the next frame's time. Events that Xlib has already
        // queued during a round trip do not wake it, but the timeout limits their delay to about a
        // frame.
        ppoll(&connection, 1, &pause, nullptr);
        while (XPending(display) > 0) {
            XEvent event{};
            XNextEvent(display, &event);
            if (event.type != damageEvent + XDamageNotify) {
                continue;
            }
            const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
            for (Output& output : outputs) {
                if (output.damage == notify.damage) {
                    output.changed.Add({notify.area.x, notify.area.y,
                                        notify.area.x + notify.area.width,
                                        notify.area.y + notify.area.height});
                    // Empties the server's record of the damage; without this, drawing again
                    // within the same box would bring no further event. It comes before the fetch,
                    // so whatever is drawn in between is reported again and at worst read twice.
                    XDamageSubtract(display, output.damage, None, None);
                }
            }
        }
        // Woken early by an event: the damage is noted, but the picture waits for the frame's
        // time.
        if (Now() < next) {
            continue;
        }
        // Keeps an even pace when slightly late and drops missed frames when far behind. With next
        // at 100 ms, running at 102 gives about 116.7, while running at 150 gives 150 rather than
        // a burst of frames.
        next = std::max(next + FrameNanos, Now());
        picture_feed::Layout now;
        if (writer.Follow(now)) {
            ending = Ending::NewLayout;
            break;
        }
        bool running = false;
        for (Output& output : outputs) {
            // Collects a hack that has ended without waiting for the others; its id becomes 0 so
            // that the clean-up does not signal a process that has since been given the same
            // number.
            if (output.hack > 0 && waitpid(output.hack, nullptr, WNOHANG) == output.hack) {
                output.hack = 0;
            }
            running = running || output.hack > 0;
        }
        if (!running) {
            ending = Ending::HacksEnded;
            break;
        }
        std::vector<Box> fetched;
        bool changed = false;
        for (Output& output : outputs) {
            fetched.push_back(Fetch(display, output));
            changed = changed || !fetched.back().Empty();
        }
        if (!changed) {
            continue; // the hack drew nothing: no frame, and nothing for the saver to copy
        }
        // Taken before Begin, and it must name the buffer that Begin hands out, because Publish
        // clears that buffer's stale box.
        const auto buffer = static_cast<uint32_t>(writer.Next() % picture_feed::FrameCount);
        const picture_feed::Canvas canvas = writer.Begin();
        writer.Changed(0, 0, 0, 0); // what the hacks drew since the last frame, and no more
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            Publish(outputs[i], canvas, buffer);
            const Box& b = fetched[i];
            if (!b.Empty()) {
                // Tells the feed what is new in this frame, moved to canvas coordinates; Publish
                // may have copied more, to catch up an older buffer.
                writer.Changed(outputs[i].area.x + static_cast<uint32_t>(b.left),
                               outputs[i].area.y + static_cast<uint32_t>(b.top),
                               static_cast<uint32_t>(b.right - b.left),
                               static_cast<uint32_t>(b.bottom - b.top));
            }
        }
        writer.Publish();
    }
    for (Output& output : outputs) {
        if (output.hack > 0) {
            kill(output.hack, SIGTERM);
            waitpid(output.hack, nullptr, 0);
        }
        if (output.image != nullptr) {
            XShmDetach(display, &output.segment);
            output.image->data = nullptr; // the segment's, not the heap's
            XDestroyImage(output.image);
            shmdt(output.segment.shmaddr);
        }
    }
    XCloseDisplay(display);
    return ending;
}

} // namespace

// Gives the exit status: 0 when stopped or when the hacks have ended, 1 when the feed or a layout
// fails, 2 when no hack is named.
int Run(int argc, char** argv) {
    kadenzo::OpenProblemLog("kadenzo-xbridge");
    if (argc < 2) {
        kadenzo::SayProblem("kadenzo-xbridge: give the hack to run, with its arguments\n");
        return 2;
    }
    // Noted before the death signal is asked for: if the saver ends between the two calls, no
    // signal comes, but getppid no longer matches and the loops stop.
    parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM); // the saver's end is ours
    std::signal(SIGTERM, [](int) { stopRequested = 1; });
    std::signal(SIGINT, [](int) { stopRequested = 1; });
    std::signal(SIGHUP, [](int) { stopRequested = 1; });
    std::optional<int> fd = companion::PictureFeedDescriptor();
    std::string why;
    std::unique_ptr<companion::PictureFeed> feed =
        fd && *fd >= 0 ? companion::PictureFeed::Map(*fd, &why) : nullptr;
    if (feed == nullptr) {
        kadenzo::SayProblem("kadenzo-xbridge: no picture feed to draw in (%s)\n",
                            fd ? why.c_str() : "KADENZO_PICTURE_FEED names no descriptor");
        return 1;
    }
    picture_feed::Writer& writer = feed->Writer();
    picture_feed::Layout layout;
    writer.Follow(layout);
    while (stopRequested == 0 && getppid() == parent) {
        if (layout.areaCount == 0) {
            // No output to show on yet: wait for one.
            const timespec pause{0, static_cast<long>(FrameNanos)};
            nanosleep(&pause, nullptr);
            writer.Follow(layout);
            continue;
        }
        // argv + 1 begins with the hack's own name and ends with the null that closes argv, so it
        // serves as the hack's argument list as it is. Each call starts a fresh server and fresh
        // hacks.
        switch (RunLayout(writer, layout, argv + 1)) {
        case Ending::Stopped:
            return 0;
        case Ending::NewLayout:
            writer.Follow(layout); // the one RunLayout saw: Follow gives it whether new or not
            break;
        case Ending::HacksEnded:
            return 0;
        case Ending::Failed:
            return 1;
        }
    }
    return 0;
}

} // namespace xbridge
