// Over sd-bus: it runs on our own poll loop with no thread of its own, and one sd_bus_track for
// each inhibiting program tells us when it has left the bus.
#include "idle/screensaver_bus.h"
#include "idle/inhibitions.h"
#include "log/problem_log.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <poll.h>
#include <vector>

namespace win16 {
namespace {

constexpr char BusName[] = "org.freedesktop.ScreenSaver";
constexpr char Interface[] = "org.freedesktop.ScreenSaver";
// Programs call the interface on either path: the freedesktop one, and the short one that an
// older desktop used first.
constexpr const char* ObjectPaths[] = {"/org/freedesktop/ScreenSaver", "/ScreenSaver"};
// Messages handled before the loop looks at its signals and its display again.
constexpr int MessagesPerBatch = 64;

// Gives the text as an argument to a fixed format, so a percent sign in a program's name or reason
// is printed and not read as a conversion.
void Say(const std::string& text) {
    kadenzo::SayProblem("kadenzo-idle: %s\n", text.c_str());
}

} // namespace

// The State stays at one heap address, because sd-bus keeps a pointer to it for the method
// handlers and each Watched points back to it.
struct ScreenSaverBus::State {
    // The watch on one program: sd-bus calls HolderLeft with this when its name goes.
    struct Watched {
        State* state = nullptr;
        std::string name;
        // A raw reference that must be given back with sd_bus_track_unref before the Watched is
        // erased; null while there is no connection.
        sd_bus_track* track = nullptr;
    };

    ScreenSaverCalls calls;
    sd_bus* bus = nullptr;
    sd_bus_slot* slots[std::size(ObjectPaths)] = {};
    InhibitionTable table;
    std::map<std::string, std::unique_ptr<Watched>> watched;
    // Names waiting for DropLeavers. A name may be in here twice, since both a tracker and
    // Reconnect can add it; the second Forget then finds nothing.
    std::vector<std::string> leavers;

    ~State() { Disconnect(); }

    // Ends the connection but keeps the table and the names in `watched`, from which Reconnect
    // sets new trackers. Trackers and slots go first, as they belong to this bus. Each pointer
    // becomes null, so a second call does no harm.
    void Disconnect() {
        for (auto& [name, watch] : watched) {
            watch->track = sd_bus_track_unref(watch->track);
        }
        for (sd_bus_slot*& slot : slots) {
            slot = sd_bus_slot_unref(slot);
        }
        if (bus) {
            // Closing drops what is still queued, so replies and signals already written are
            // pushed out first.
            sd_bus_flush(bus);
            bus = sd_bus_close_unref(bus);
        }
    }

    // Connects, offers the interface and takes the name. Nonzero with `problem` on failure.
    int Connect(std::string& problem);

    // Reports only a crossing between none and some: going from 0 to 1 calls with true, 1 to 2
    // calls nothing, 1 to 0 calls with false. The caller must read Held() before it touches the
    // table and pass that number here.
    void Changed(std::size_t heldBefore) {
        if ((heldBefore == 0) != (table.Held() == 0)) {
            calls.inhibitionsChanged(table.Held() != 0);
        }
    }

    [[nodiscard]] int Watch(const std::string& name);

    void Released(const std::string& application, const InhibitionTable::Said& said,
                  const char* why) {
        if (said.say) {
            Say(application + " is no longer inhibiting the saver (" + why + ")" +
                (said.last ? "; its further holds and releases are not said" : ""));
        }
    }

    void Forget(const std::string& name) {
        auto found = watched.find(name);
        if (found != watched.end()) {
            sd_bus_track_unref(found->second->track);
            watched.erase(found);
        }
    }

    // Programs that left are dropped here, after the bus has finished with their trackers,
    // never inside a tracker's own callback.
    void DropLeavers() {
        // Read once for the whole batch, so several programs leaving together cause at most one
        // call of inhibitionsChanged.
        std::size_t before = table.Held();
        for (const std::string& name : leavers) {
            // Asked for before HolderLeft takes the program out of the table, as the message below
            // still needs it.
            std::string application = table.ApplicationOf(name);
            if (table.HolderLeft(name) > 0) {
                Say(application + " is no longer inhibiting the saver (it left the bus)");
            }
            Forget(name);
        }
        leavers.clear();
        Changed(before);
    }
};

namespace {

ScreenSaverBus::State& StateOf(void* userdata) {
    return *static_cast<ScreenSaverBus::State*>(userdata);
}

// A positive result tells sd-bus that the empty tracker is dealt with; with 0 it would queue
// the tracker again and call this at once, forever.
int HolderLeft(sd_bus_track*, void* userdata) {
    // The userdata here is the Watched that Watch or Reconnect gave to the tracker, not the State
    // that the method handlers get.
    auto* watch = static_cast<ScreenSaverBus::State::Watched*>(userdata);
    watch->state->leavers.push_back(watch->name);
    return 1;
}

// Adds the inhibition under the caller's bus name, starts watching a caller that is new, and
// answers with the cookie that UnInhibit must bring back. A negative result makes sd-bus answer
// the caller with an error.
int OnInhibit(sd_bus_message* message, void* userdata, sd_bus_error* error) {
    auto& state = StateOf(userdata);
    const char* applicationText = nullptr;
    const char* reasonText = nullptr;
    int result = sd_bus_message_read(message, "ss", &applicationText, &reasonText);
    if (result < 0) {
        return result;
    }
    // Cut before anything keeps or says them: any program on the bus may send megabytes.
    const std::string application = InhibitText(applicationText);
    const std::string reason = InhibitText(reasonText);
    const char* sender = sd_bus_message_get_sender(message);
    if (!sender) {
        return sd_bus_error_set(error, SD_BUS_ERROR_ACCESS_DENIED,
                                "an inhibition needs a caller on the bus to hold it");
    }
    std::size_t before = state.table.Held();
    InhibitionTable::Added added = state.table.Add(sender, application, reason);
    // Cookie 0 means refused. The refusal is said once for the program, while each refused call
    // still gets its error reply.
    if (added.cookie == 0) {
        if (added.firstRefusal) {
            Say(application + " asks for more inhibitions than one program may hold (" +
                std::to_string(MostInhibitionsPerProgram) + "); the rest are refused");
        }
        return sd_bus_error_set(error, SD_BUS_ERROR_LIMITS_EXCEEDED, added.refusal.c_str());
    }
    // One tracker serves all holds of a program, so only a new holder needs one. If it can't be
    // watched, its hold is taken back at once: nothing would tell when the program left, and the
    // hold could outlast it.
    if (added.newHolder && (result = state.Watch(sender)) < 0) {
        state.table.HolderLeft(sender);
        state.Changed(before);
        return sd_bus_error_set_errnof(error, -result, "cannot watch %s on the bus: %s", sender,
                                       std::strerror(-result));
    }
    if (added.said.say) {
        std::string text =
            application + (added.holds ? " inhibits the saver (" : " asks to inhibit the saver (") +
            reason + ")";
        // Such a request still gets a cookie and is kept in the table; it just doesn't count as
        // holding the saver off.
        if (!added.holds) {
            text += ", a reason that does not hold it off";
        }
        Say(text + (added.said.last ? "; its further holds and releases are not said" : ""));
    }
    state.Changed(before);
    return sd_bus_reply_method_return(message, "u", added.cookie);
}

// Looks the cookie up together with the sender, so a cookie that belongs to another program gets
// the same error as one that doesn't exist.
int OnUnInhibit(sd_bus_message* message, void* userdata, sd_bus_error* error) {
    auto& state = StateOf(userdata);
    uint32_t cookie = 0;
    int result = sd_bus_message_read(message, "u", &cookie);
    if (result < 0) {
        return result;
    }
    const char* sender = sd_bus_message_get_sender(message);
    std::size_t before = state.table.Held();
    // Only the holder releases its own: another program may not end a player's hold.
    InhibitionTable::Removed removed =
        sender ? state.table.Remove(sender, cookie) : InhibitionTable::Removed{};
    if (!removed.found) {
        return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS,
                                 "no inhibition has the cookie %u", cookie);
    }
    state.Released(state.table.ApplicationOf(sender), removed.said, "released");
    state.Changed(before);
    return sd_bus_reply_method_return(message, "");
}

int OnGetActive(sd_bus_message* message, void* userdata, sd_bus_error*) {
    return sd_bus_reply_method_return(message, "b", StateOf(userdata).calls.isActive() ? 1 : 0);
}

int OnSetActive(sd_bus_message* message, void* userdata, sd_bus_error*) {
    // An int and not a bool, because sd-bus writes a whole int for type "b".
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

// sd-bus checks a call's arguments against these signatures before it runs the handler, so a
// handler's read must match its entry. The unprivileged flag lets ordinary programs call the
// methods. The table must live as long as the slots that use it.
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

// Sets a tracker on one bus name and enters it in `watched`. On failure the tracker is released
// and the map stays as it was.
int ScreenSaverBus::State::Watch(const std::string& name) {
    auto watch = std::make_unique<Watched>();
    watch->state = this;
    watch->name = name;
    // The tracker keeps this raw pointer. Moving the unique_ptr into the map below leaves the
    // object where it is, so the pointer holds.
    int result = sd_bus_track_new(bus, &watch->track, HolderLeft, watch.get());
    if (result >= 0) {
        result = sd_bus_track_add_name(watch->track, name.c_str());
    }
    if (result < 0) {
        sd_bus_track_unref(watch->track);
        return result;
    }
    watched[name] = std::move(watch);
    return 0;
}

// Offers the objects before it asks for the name, so whoever finds the name finds the methods too.
// A failure may leave the bus and some slots set; the caller clears them through Disconnect or by
// destroying the State.
int ScreenSaverBus::State::Connect(std::string& problem) {
    int result = sd_bus_open_user(&bus);
    if (result < 0) {
        problem = std::string("no session bus (") + std::strerror(-result) + ")";
        return result;
    }
    for (std::size_t i = 0; i < std::size(ObjectPaths); ++i) {
        result = sd_bus_add_object_vtable(bus, &slots[i], ObjectPaths[i], Interface,
                                          ScreenSaverTable, this);
        if (result < 0) {
            problem =
                std::string("cannot offer ") + Interface + " (" + std::strerror(-result) + ")";
            return result;
        }
    }
    // No queueing and no replacing: a desktop that owns the name keeps it.
    result = sd_bus_request_name(bus, BusName, 0);
    // Kept apart from other failures because Reconnect turns this code into NameTaken, and the
    // rest into NotYet.
    if (result == -EEXIST) {
        problem = std::string("another program owns ") + BusName + " on the session bus";
        return result;
    }
    if (result < 0) {
        problem = std::string("cannot own ") + BusName + " (" + std::strerror(-result) + ")";
        return result;
    }
    return 0;
}

ScreenSaverBus::ScreenSaverBus(std::unique_ptr<State> state) : state_(std::move(state)) {}
ScreenSaverBus::~ScreenSaverBus() = default;

std::unique_ptr<ScreenSaverBus> ScreenSaverBus::Start(ScreenSaverCalls calls,
                                                      std::string& problem) {
    // Made on the heap before Connect, which hands its address to sd-bus. On failure its
    // destructor closes whatever was opened.
    auto state = std::make_unique<State>();
    state->calls = std::move(calls);
    if (state->Connect(problem) < 0) {
        return nullptr;
    }
    return std::unique_ptr<ScreenSaverBus>(new ScreenSaverBus(std::move(state)));
}

// Replaces the connection while the table keeps its inhibitions. A failed try leaves table and
// watched names in place, so a later one can still restore them.
ScreenSaverBus::Reconnection ScreenSaverBus::Reconnect(std::string& problem) {
    State& state = *state_;
    state.Disconnect();
    if (int result = state.Connect(problem); result < 0) {
        // Clears a half-made connection, so that Descriptor gives -1 and Process reports Lost
        // until a later try succeeds.
        state.Disconnect();
        return result == -EEXIST ? Reconnection::NameTaken : Reconnection::NotYet;
    }
    // Programs still connected keep what they hold: watched anew, then asked after, so one that
    // leaves in between is caught by either.
    for (auto& [name, watch] : state.watched) {
        int result = sd_bus_track_new(state.bus, &watch->track, HolderLeft, watch.get());
        if (result >= 0) {
            result = sd_bus_track_add_name(watch->track, name.c_str());
        }
        // Stays 0 when the tracker or the question fails, so a program that can't be confirmed
        // counts as gone.
        int owned = 0;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        if (result >= 0 &&
            sd_bus_call_method(state.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "NameHasOwner", &error, &reply, "s",
                               name.c_str()) >= 0) {
            sd_bus_message_read(reply, "b", &owned);
        }
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        if (!owned) {
            state.leavers.push_back(name);
        }
    }
    // Waits until the loop is over, because Forget erases from the map that the loop walks.
    state.DropLeavers();
    return Reconnection::Back;
}

void ScreenSaverBus::DropAll() {
    State& state = *state_;
    // Taken before the table is cleared, so that Changed can report the end of the last hold.
    std::size_t before = state.table.Held();
    if (state.table.Count() > 0) {
        Say("every inhibition ends with the session bus");
    }
    state.table.Clear();
    for (auto& [name, watch] : state.watched) {
        sd_bus_track_unref(watch->track);
    }
    state.watched.clear();
    state.leavers.clear();
    state.Changed(before);
}

int ScreenSaverBus::Descriptor() const {
    return state_->bus ? sd_bus_get_fd(state_->bus) : -1;
}

short ScreenSaverBus::Events() const {
    if (!state_->bus) {
        return 0;
    }
    int events = sd_bus_get_events(state_->bus);
    // If sd-bus can't say what it waits for, the loop still wakes on input, and Process then finds
    // the failure.
    return static_cast<short>(events < 0 ? POLLIN : events);
}

// Turns sd-bus's absolute time into a wait from now, as poll wants it.
int ScreenSaverBus::TimeoutMilliseconds() const {
    uint64_t due = 0; // CLOCK_MONOTONIC microseconds, or UINT64_MAX for none
    if (!state_->bus || sd_bus_get_timeout(state_->bus, &due) < 0 || due == UINT64_MAX) {
        return -1;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t nowMicroseconds =
        static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
    // A time already past means call at once; it also keeps the unsigned subtraction below from
    // wrapping.
    if (due <= nowMicroseconds) {
        return 0;
    }
    // Rounded up: 1500 microseconds give (1500 + 999) / 1000 = 2 milliseconds. Rounding down would
    // wake the loop before the time and make it spin.
    uint64_t milliseconds = (due - nowMicroseconds + 999) / 1000;
    // At most a minute, which also fits the int; waking early only costs one more call of Process.
    return milliseconds > 60000 ? 60000 : static_cast<int>(milliseconds);
}

// Each sd_bus_process call does one step: above 0 it did something, 0 means nothing waits, below 0
// the connection failed. After 64 steps it returns More without trying a 65th.
ScreenSaverBus::Progress ScreenSaverBus::Process() {
    if (!state_->bus) {
        return Progress::Lost;
    }
    Progress progress = Progress::Done;
    for (int handled = 0;; ++handled) {
        if (handled == MessagesPerBatch) {
            progress = Progress::More;
            break;
        }
        int result = sd_bus_process(state_->bus, nullptr);
        if (result < 0) {
            progress = Progress::Lost;
            break;
        }
        if (result == 0) {
            break;
        }
    }
    // Runs after a lost connection too, so programs already seen leaving are dropped before
    // Reconnect.
    state_->DropLeavers();
    return progress;
}

void ScreenSaverBus::AnnounceActive(bool active) {
    if (!state_->bus) {
        return;
    }
    // A program listens on the path it knows, so the signal goes out on both.
    for (const char* path : ObjectPaths) {
        sd_bus_emit_signal(state_->bus, path, Interface, "ActiveChanged", "b", active ? 1 : 0);
    }
}

std::size_t ScreenSaverBus::Inhibitions() const {
    return state_->table.Count();
}

} // namespace win16
