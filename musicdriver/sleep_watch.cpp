#include "sleep_watch.h"
#include "problem_lines.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <thread>

namespace k3 {

namespace {

constexpr const char* Login = "org.freedesktop.login1";
constexpr const char* LoginPath = "/org/freedesktop/login1";
constexpr const char* Manager = "org.freedesktop.login1.Manager";
// A login manager that does not answer within this is taken for absent.
constexpr uint64_t CallDeadlineMicros = 2'000'000;

} // namespace

struct SleepWatch::State {
    sd_bus* bus = nullptr;
    sd_bus_slot* signal = nullptr;
    int inhibitor = -1; // the delay lock: logind waits while it is open
    int stop = -1;      // an eventfd that ends the thread
    bool slept = false;
    std::function<void()> beforeSleep;
    std::thread thread;

    ~State() {
        if (thread.joinable()) {
            const uint64_t one = 1;
            (void)::write(stop, &one, sizeof one);
            thread.join();
        }
        sd_bus_slot_unref(signal);
        sd_bus_flush_close_unref(bus);
        if (inhibitor >= 0) {
            ::close(inhibitor);
        }
        if (stop >= 0) {
            ::close(stop);
        }
    }

    bool TakeInhibitor() {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int fd = -1;
        const int r = sd_bus_call_method(bus, Login, LoginPath, Manager, "Inhibit", &error, &reply,
                                         "ssss", "sleep", "Kadenzo",
                                         "The music fades out before the machine sleeps", "delay");
        if (r >= 0 && sd_bus_message_read(reply, "h", &fd) >= 0) {
            inhibitor = ::fcntl(fd, F_DUPFD_CLOEXEC, 3); // the reply owns its descriptor
        }
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        return inhibitor >= 0;
    }

    static int OnPrepareForSleep(sd_bus_message* message, void* data, sd_bus_error*) {
        auto* state = static_cast<State*>(data);
        int going = 0;
        if (sd_bus_message_read(message, "b", &going) < 0 || !going || state->slept) {
            return 0; // the wake: the music stays silent for the rest of this run
        }
        state->slept = true;
        state->beforeSleep();
        if (state->inhibitor >= 0) {
            ::close(state->inhibitor);
            state->inhibitor = -1;
        }
        return 0;
    }

    // sd_bus_open_system goes by DBUS_SYSTEM_BUS_ADDRESS where it is set, as tests set it.
    bool Open() {
        return sd_bus_open_system(&bus) >= 0 &&
               sd_bus_set_method_call_timeout(bus, CallDeadlineMicros) >= 0 &&
               sd_bus_match_signal(bus, &signal, Login, LoginPath, Manager, "PrepareForSleep",
                                   &State::OnPrepareForSleep, this) >= 0 &&
               TakeInhibitor();
    }

    void Run() {
        if (!Open()) {
            return; // no login manager: nothing tells of sleep
        }
        for (;;) {
            int r;
            while ((r = sd_bus_process(bus, nullptr)) > 0) {
            }
            if (r < 0) {
                return; // the bus went away: no more watch
            }
            pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0},
                             {stop, POLLIN, 0}};
            uint64_t until = 0;
            int timeout = -1;
            if (sd_bus_get_timeout(bus, &until) > 0 && until != UINT64_MAX) {
                timeout = 100; // a reply's deadline is near: look again soon
            }
            if (::poll(fds, 2, timeout) < 0 && errno != EINTR) {
                return;
            }
            if (fds[1].revents != 0) {
                return;
            }
        }
    }
};

SleepWatch::SleepWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}

SleepWatch::~SleepWatch() = default;

std::unique_ptr<SleepWatch> SleepWatch::Start(std::function<void()> beforeSleep) {
    auto state = std::make_unique<State>();
    state->beforeSleep = std::move(beforeSleep);
    state->stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->stop < 0) {
        return nullptr;
    }
    State* raw = state.get();
    state->thread = std::thread([raw] { raw->Run(); });
    return std::unique_ptr<SleepWatch>(new SleepWatch(std::move(state)));
}

} // namespace k3
