/*
 * Sets how long a frame lasts, doubled on battery, and judges from the monitor's power state
 * whether one is drawn. The constructor starts a thread that runs Watch: it opens the system bus,
 * reads OnBattery once and again after each change signal, and stores the answer in an atomic
 * flag, which FrameSeconds loads without waiting on the bus. ShouldDraw works on the caller's
 * thread instead and keeps its last answer for DarkCheckSeconds. Destroying the object wakes the
 * thread through an eventfd and joins it.
 */
#include "frame_pace.h"

#include "user/monitor_power.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>

namespace companion {

namespace {

constexpr const char* UPower = "org.freedesktop.UPower";
constexpr const char* UPowerPath = "/org/freedesktop/UPower";
constexpr uint64_t CallDeadlineMicros = 2'000'000; // a UPower that does not answer is not there

double MonotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace

// The watch on UPower's OnBattery: read once, then followed by its PropertiesChanged signal.
struct FramePace::Watch {
    std::shared_ptr<std::atomic<bool>> onBattery;
    sd_bus* bus = nullptr;
    sd_bus_slot* changed = nullptr;
    int stop = -1;
    std::thread thread;

    // The thread is joined before the slot and the bus are released, because Run uses both without
    // a lock.
    ~Watch() {
        if (thread.joinable()) {
            const uint64_t one = 1;
            (void)::write(stop, &one, sizeof one);
            thread.join();
        }
        sd_bus_slot_unref(changed);
        sd_bus_flush_close_unref(bus);
        if (stop >= 0) {
            ::close(stop);
        }
    }

    // A failed read leaves the flag as it was, so it stays false, meaning mains, when no read has
    // succeeded.
    void Read() {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        int value = 0;
        if (sd_bus_get_property_trivial(bus, UPower, UPowerPath, UPower, "OnBattery", &error, 'b',
                                        &value) >= 0) {
            onBattery->store(value != 0, std::memory_order_relaxed);
        }
        sd_bus_error_free(&error);
    }

    static int OnChanged(sd_bus_message*, void* data, sd_bus_error*) {
        static_cast<Watch*>(data)->Read(); // whatever changed, OnBattery is read afresh
        return 0;
    }

    // sd_bus_open_system goes by DBUS_SYSTEM_BUS_ADDRESS where it is set, as tests set it.
    bool Open() {
        if (sd_bus_open_system(&bus) < 0 ||
            sd_bus_set_method_call_timeout(bus, CallDeadlineMicros) < 0 ||
            sd_bus_match_signal(bus, &changed, UPower, UPowerPath,
                                "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                &Watch::OnChanged, this) < 0) {
            return false;
        }
        Read();
        return true;
    }

    void Run() {
        if (!Open()) {
            return;
        }
        for (;;) {
            int r;
            // Everything queued is handled before sleeping: a message sd-bus has already taken off
            // the socket would not wake poll.
            while ((r = sd_bus_process(bus, nullptr)) > 0) {
            }
            if (r < 0) {
                return;
            }
            pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0},
                             {stop, POLLIN, 0}};
            // A poll cut short by a signal leaves revents at the 0 it was set to, so the loop goes
            // round again.
            if ((::poll(fds, 2, -1) < 0 && errno != EINTR) || fds[1].revents != 0) {
                return;
            }
        }
    }
};

FramePace::FramePace(double frameSeconds)
    : frameSeconds_(frameSeconds), onBattery_(std::make_shared<std::atomic<bool>>(false)),
      watch_(std::make_unique<Watch>()) {
    watch_->onBattery = onBattery_;
    watch_->stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Without an eventfd the thread could not be told to stop, so none is started and the flag
    // stays false.
    if (watch_->stop >= 0) {
        Watch* raw = watch_.get();
        watch_->thread = std::thread([raw] { raw->Run(); });
    }
}

FramePace::~FramePace() = default;

double FramePace::FrameSeconds() const {
    return OnBattery() ? 2 * frameSeconds_ : frameSeconds_;
}

bool FramePace::ShouldDraw(Display* display) {
    if (display == nullptr) {
        return true;
    }
    const double now = MonotonicSeconds();
    // lastAsked_ starts far in the past, so the first call asks at once.
    if (now - lastAsked_ >= DarkCheckSeconds) {
        lastAsked_ = now;
        dark_ = win16::MonitorDark(win16::ReadDpms(display));
    }
    return !dark_;
}

} // namespace companion
