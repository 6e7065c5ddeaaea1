// Over sd-bus: it runs on our own poll loop with no thread of its own, and sd_bus_track tells us
// when an inhibiting program has left the bus.
#include "desktop/screensaver_bus.h"
#include "log/problem_log.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <poll.h>

namespace win16 {
namespace {

constexpr char BusName[] = "org.freedesktop.ScreenSaver";
constexpr char Interface[] = "org.freedesktop.ScreenSaver";
// Programs call the interface on either path: the freedesktop one, and the short one that an
// older desktop used first.
constexpr const char* ObjectPaths[] = {"/org/freedesktop/ScreenSaver", "/ScreenSaver"};

// One caller's hold. The tracker is a raw reference that the struct does not release, so it can be
// moved into the map; Drop and State's destructor do the unref. holderLeft is set by HolderLeft
// and acted on later by DropLeavers.
struct Inhibition {
    sd_bus_track* holder = nullptr;
    std::string application;
    std::string reason;
    bool holderLeft = false;
};

} // namespace

// sd-bus keeps this object's address as the userdata of the handlers and trackers, so it must stay
// in place while the bus lives; moving the unique_ptr that owns it does not move it.
struct ScreenSaverBus::State {
    ScreenSaverCalls calls;
    sd_bus* bus = nullptr;
    sd_bus_slot* slots[std::size(ObjectPaths)] = {};
    std::map<uint32_t, Inhibition> inhibitions;
    uint32_t nextCookie = 1;

    // Trackers and slots go before the bus they belong to. The flush sends what is still queued,
    // such as a last ActiveChanged, before the connection closes. inhibitionsChanged is not
    // called, so whoever drops the bus must lift the hold itself.
    ~State() {
        for (auto& [cookie, inhibition] : inhibitions) {
            sd_bus_track_unref(inhibition.holder);
        }
        for (sd_bus_slot* slot : slots) {
            sd_bus_slot_unref(slot);
        }
        if (bus) {
            sd_bus_flush(bus);
            sd_bus_close_unref(bus);
        }
    }

    // Reports only the steps between none and some. From 0 to 1 the test is true != false, and the
    // call says true; from 1 to 2 it is false != false, and nothing is said; from 1 to 0 it is
    // false != true, and the call says false.
    void Changed(std::size_t before) {
        if ((before == 0) != inhibitions.empty()) {
            calls.inhibitionsChanged(!inhibitions.empty());
        }
    }

    void Drop(std::map<uint32_t, Inhibition>::iterator at, const char* why) {
        kadenzo::SayProblem("kadenzo-idle: %s is no longer inhibiting the saver (%s)\n",
                            at->second.application.c_str(), why);
        sd_bus_track_unref(at->second.holder);
        std::size_t before = inhibitions.size();
        inhibitions.erase(at);
        Changed(before);
    }

    // Inhibitions whose holders left are dropped here, after the bus has finished with their
    // trackers, never inside a tracker's own callback.
    void DropLeavers() {
        for (auto at = inhibitions.begin(); at != inhibitions.end();) {
            // Taken before Drop, which erases `at`; erasing from a map leaves the other iterators
            // valid.
            auto next = std::next(at);
            if (at->second.holderLeft) {
                Drop(at, "it left the bus");
            }
            at = next;
        }
    }
};

namespace {

ScreenSaverBus::State& StateOf(void* userdata) {
    return *static_cast<ScreenSaverBus::State*>(userdata);
}

// A positive result tells sd-bus that the empty tracker is dealt with; with 0 it would queue
// the tracker again and call this at once, forever.
int HolderLeft(sd_bus_track* track, void* userdata) {
    auto& state = StateOf(userdata);
    for (auto& [cookie, inhibition] : state.inhibitions) {
        if (inhibition.holder == track) {
            inhibition.holderLeft = true;
        }
    }
    return 1;
}

// Gives each hold a tracker of its own on the caller's bus name, so a caller that leaves loses all
// its holds, while releasing one cookie leaves the others. A negative return goes back to the
// caller as an error reply.
int OnInhibit(sd_bus_message* message, void* userdata, sd_bus_error* error) {
    auto& state = StateOf(userdata);
    const char* application = nullptr;
    const char* reason = nullptr;
    int result = sd_bus_message_read(message, "ss", &application, &reason);
    if (result < 0) {
        return result;
    }
    const char* sender = sd_bus_message_get_sender(message);
    if (!sender) {
        return sd_bus_error_set(error, SD_BUS_ERROR_ACCESS_DENIED,
                                "an inhibition needs a caller on the bus to hold it");
    }
    Inhibition inhibition;
    // The two strings belong to the message, so they are copied to last as long as the inhibition.
    inhibition.application = application;
    inhibition.reason = reason;
    result = sd_bus_track_new(state.bus, &inhibition.holder, HolderLeft, &state);
    if (result >= 0) {
        result = sd_bus_track_add_name(inhibition.holder, sender);
    }
    if (result < 0) {
        sd_bus_track_unref(inhibition.holder);
        return result;
    }
    uint32_t cookie = state.nextCookie++;
    if (state.nextCookie == 0) {
        state.nextCookie = 1; // 0 is no cookie
    }
    kadenzo::SayProblem("kadenzo-idle: %s inhibits the saver (%s)\n", application, reason);
    std::size_t before = state.inhibitions.size();
    state.inhibitions[cookie] = std::move(inhibition);
    state.Changed(before);
    return sd_bus_reply_method_return(message, "u", cookie);
}

int OnUnInhibit(sd_bus_message* message, void* userdata, sd_bus_error* error) {
    auto& state = StateOf(userdata);
    uint32_t cookie = 0;
    int result = sd_bus_message_read(message, "u", &cookie);
    if (result < 0) {
        return result;
    }
    auto found = state.inhibitions.find(cookie);
    if (found == state.inhibitions.end()) {
        return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS,
                                 "no inhibition has the cookie %u", cookie);
    }
    state.Drop(found, "released");
    return sd_bus_reply_method_return(message, "");
}

int OnGetActive(sd_bus_message* message, void* userdata, sd_bus_error*) {
    return sd_bus_reply_method_return(message, "b", StateOf(userdata).calls.isActive() ? 1 : 0);
}

int OnSetActive(sd_bus_message* message, void* userdata, sd_bus_error*) {
    // sd-bus reads a "b" into an int, so a bool here would be too small for what it writes.
    int active = 0;
    int result = sd_bus_message_read(message, "b", &active);
    if (result < 0) {
        return result;
    }
    StateOf(userdata).calls.setActive(active != 0);
    return sd_bus_reply_method_return(message, "b", 1);
}

int OnSimulateUserActivity(sd_bus_message* message, void* userdata, sd_bus_error*) {
    StateOf(userdata).calls.userActivity();
    return sd_bus_reply_method_return(message, "");
}

// Both object paths share this table and one State, so a cookie given on one path can be released
// on the other.
const sd_bus_vtable ScreenSaverTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Inhibit", "ss", "u", OnInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("UnInhibit", "u", "", OnUnInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetActive", "", "b", OnGetActive, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SetActive", "b", "b", OnSetActive, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SimulateUserActivity", "", "", OnSimulateUserActivity,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("ActiveChanged", "b", 0),
    SD_BUS_VTABLE_END,
};

} // namespace

ScreenSaverBus::ScreenSaverBus(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here, where State is complete, because the header only declares it and unique_ptr must
// be able to delete it.
ScreenSaverBus::~ScreenSaverBus() = default;

// The name is asked for last, so that both objects can already answer when callers find it. On
// each failure state goes out of scope, and its destructor undoes whatever was set up.
std::unique_ptr<ScreenSaverBus> ScreenSaverBus::Start(ScreenSaverCalls calls,
                                                      std::string& problem) {
    auto state = std::make_unique<State>();
    state->calls = std::move(calls);
    int result = sd_bus_open_user(&state->bus);
    if (result < 0) {
        problem = std::string("no session bus (") + std::strerror(-result) + ")";
        return nullptr;
    }
    for (std::size_t i = 0; i < std::size(ObjectPaths); ++i) {
        result = sd_bus_add_object_vtable(state->bus, &state->slots[i], ObjectPaths[i], Interface,
                                          ScreenSaverTable, state.get());
        if (result < 0) {
            problem =
                std::string("cannot offer ") + Interface + " (" + std::strerror(-result) + ")";
            return nullptr;
        }
    }
    // No queueing and no replacing: a desktop that owns the name keeps it.
    result = sd_bus_request_name(state->bus, BusName, 0);
    if (result == -EEXIST) {
        problem = std::string("another program owns ") + BusName + " on the session bus";
        return nullptr;
    }
    if (result < 0) {
        problem = std::string("cannot own ") + BusName + " (" + std::strerror(-result) + ")";
        return nullptr;
    }
    return std::unique_ptr<ScreenSaverBus>(new ScreenSaverBus(std::move(state)));
}

int ScreenSaverBus::Descriptor() const {
    return sd_bus_get_fd(state_->bus);
}

short ScreenSaverBus::Events() const {
    int events = sd_bus_get_events(state_->bus);
    return static_cast<short>(events < 0 ? POLLIN : events);
}

// Turns sd-bus's absolute deadline into the wait that poll takes. It rounds up: 1500 microseconds
// ahead gives (1500 + 999) / 1000 = 2 ms, where 1 ms would wake the loop before anything is due.
// The cap of 60000 keeps the value within an int, and waking early does no harm, as the loop then
// asks again.
int ScreenSaverBus::TimeoutMilliseconds() const {
    uint64_t due = 0; // CLOCK_MONOTONIC microseconds, or UINT64_MAX for none
    if (sd_bus_get_timeout(state_->bus, &due) < 0 || due == UINT64_MAX) {
        return -1;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t nowMicroseconds =
        static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
    if (due <= nowMicroseconds) {
        return 0;
    }
    uint64_t milliseconds = (due - nowMicroseconds + 999) / 1000;
    return milliseconds > 60000 ? 60000 : static_cast<int>(milliseconds);
}

// sd_bus_process returns a positive number while it makes progress and 0 when nothing is left, so
// it is called until then. Leavers are dropped after the loop even when it ended in an error.
bool ScreenSaverBus::Process() {
    int result = 0;
    while ((result = sd_bus_process(state_->bus, nullptr)) > 0) {
    }
    state_->DropLeavers();
    return result >= 0;
}

// The signal goes out once for each object path, since a listener may have subscribed to just one
// of them.
void ScreenSaverBus::AnnounceActive(bool active) {
    for (const char* path : ObjectPaths) {
        sd_bus_emit_signal(state_->bus, path, Interface, "ActiveChanged", "b", active ? 1 : 0);
    }
}

std::size_t ScreenSaverBus::Inhibitions() const {
    return state_->inhibitions.size();
}

} // namespace win16
