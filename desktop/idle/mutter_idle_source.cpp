// Over sd-bus, on a connection of its own beside the one that serves org.freedesktop.ScreenSaver,
// so that either may be lost without the other. Mutter's watches: an idle watch fires once each
// time the idle time passes its interval; a user-active watch fires at the next input and is
// then gone.
// Mutter counts the time without input and nothing else (it offers no Wayland idle inhibitor):
// on GNOME the holds are the session manager's (org.gnome.SessionManager), which
// org.freedesktop.ScreenSaver's owner there and the desktop portal's Inhibit both ask, and which
// it shows in InhibitedActions. So its idle flag holds our saver off too, as it holds off
// GNOME's own.
#include "idle/mutter_idle_source.h"
#include "idle/session_claim.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace win16 {
namespace {

constexpr char Mutter[] = "org.gnome.Mutter.IdleMonitor";
constexpr char CorePath[] = "/org/gnome/Mutter/IdleMonitor/Core";
constexpr char SessionManager[] = "org.gnome.SessionManager";
constexpr char SessionManagerPath[] = "/org/gnome/SessionManager";
// The flag of InhibitedActions that holds the session's idleness off.
constexpr uint32_t InhibitIdle = 8;
// Messages handled before the loop looks at its other work again.
constexpr int MessagesPerBatch = 64;

class MutterIdleSource final : public IdleSource {
  public:
    MutterIdleSource(sd_bus* bus, std::string owner)
        : bus_(bus), owner_(std::move(owner)), claim_("mutter-" + owner_) {}
    ~MutterIdleSource() override {
        StopCounting();
        sd_bus_slot_unref(fired_);
        sd_bus_slot_unref(ownerChanged_);
        sd_bus_slot_unref(sessionChanged_);
        sd_bus_flush_close_unref(bus_);
    }

    bool Watch(std::string& problem);

    bool ClaimSession() override { return claim_.Take(); }
    std::string SessionName() const override { return "GNOME's mutter (" + owner_ + ")"; }
    std::string OwnHolds() const override { return "GNOME's own inhibitors"; }
    int Descriptor() const override { return sd_bus_get_fd(bus_); }

    std::string Count(int seconds) override {
        if (seconds != seconds_) {
            seconds_ = seconds;
            Arm(Interval());
        }
        return {};
    }
    void StopCounting() override {
        seconds_ = 0;
        RemoveWatch(idleWatch_);
        RemoveWatch(activeWatch_);
    }
    // The idle time goes on from where it stands (nothing is input), so the next watch is set
    // that far beyond it; the next input brings back the plain one.
    void RestartCount() override {
        if (seconds_ == 0 || Held()) {
            return;
        }
        std::optional<uint64_t> idle = IdleTime();
        Arm(Interval() + idle.value_or(0));
        if (idle.value_or(0) > 0) {
            WatchForInput();
        }
    }
    void UserActivity() override {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        if (sd_bus_call_method(bus_, Mutter, CorePath, Mutter, "ResetIdletime", &error, nullptr,
                               "") < 0) {
            RestartCount();
        }
        sd_bus_error_free(&error);
    }
    void ActivateNow() override { events_.push_back(SaverEvent::Started); }
    void Suspend(bool suspended) override { Hold(suspended, sessionHeld_); }

    std::vector<SaverEvent> TakeEvents() override {
        for (int i = 0; i < MessagesPerBatch && !gone_; ++i) {
            int result = sd_bus_process(bus_, nullptr);
            if (result < 0) {
                gone_ = true;
            }
            if (result <= 0) {
                break;
            }
        }
        if (gone_ && !saidGone_) {
            saidGone_ = true;
            events_.push_back(SaverEvent::SessionEnded);
        }
        return std::exchange(events_, {});
    }

  private:
    uint64_t Interval() const { return static_cast<uint64_t>(seconds_) * 1000; }
    bool Held() const { return suspended_ || sessionHeld_; }

    // While held there is no idle watch; after, the count goes on from the idle time then.
    void Hold(bool suspended, bool sessionHeld) {
        bool was = Held();
        suspended_ = suspended;
        sessionHeld_ = sessionHeld;
        if (Held() && !was) {
            RemoveWatch(idleWatch_);
        } else if (!Held() && was) {
            RestartCount();
        }
    }

    // The session manager's InhibitedActions now; no session manager holds nothing.
    void ReadSessionHolds() {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int present = 0;
        uint32_t actions = 0;
        // Asked first, so that asking never starts a session manager where none runs.
        if (sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "NameHasOwner", &error, &reply, "s",
                               SessionManager) < 0 ||
            sd_bus_message_read(reply, "b", &present) < 0) {
            present = 0;
        }
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        if (present &&
            sd_bus_get_property_trivial(bus_, SessionManager, SessionManagerPath, SessionManager,
                                        "InhibitedActions", &error, 'u', &actions) < 0) {
            actions = 0;
        }
        sd_bus_error_free(&error);
        Hold(suspended_, (actions & InhibitIdle) != 0);
    }

    static int SessionChanged(sd_bus_message* message, void* data, sd_bus_error*) {
        auto* self = static_cast<MutterIdleSource*>(data);
        const char* interface = nullptr;
        if (sd_bus_message_read(message, "s", &interface) >= 0 && interface &&
            std::strcmp(interface, SessionManager) == 0) {
            self->ReadSessionHolds();
        }
        return 0;
    }

    std::optional<uint64_t> IdleTime() {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        std::optional<uint64_t> idle;
        uint64_t milliseconds = 0;
        if (sd_bus_call_method(bus_, Mutter, CorePath, Mutter, "GetIdletime", &error, &reply, "") >=
                0 &&
            sd_bus_message_read(reply, "t", &milliseconds) >= 0) {
            idle = milliseconds;
        }
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        return idle;
    }

    uint32_t AddWatch(const char* method, std::optional<uint64_t> interval) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        uint32_t id = 0;
        int result = interval ? sd_bus_call_method(bus_, Mutter, CorePath, Mutter, method, &error,
                                                   &reply, "t", *interval)
                              : sd_bus_call_method(bus_, Mutter, CorePath, Mutter, method, &error,
                                                   &reply, "");
        if (result < 0 || sd_bus_message_read(reply, "u", &id) < 0) {
            id = 0;
        }
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        return id;
    }

    void RemoveWatch(uint32_t& id) {
        if (id != 0 && !gone_) {
            sd_bus_call_method(bus_, Mutter, CorePath, Mutter, "RemoveWatch", nullptr, nullptr, "u",
                               id);
        }
        id = 0;
    }

    void Arm(uint64_t interval) {
        RemoveWatch(idleWatch_);
        armedInterval_ = interval;
        if (seconds_ > 0 && !Held()) {
            idleWatch_ = AddWatch("AddIdleWatch", interval);
        }
    }

    void WatchForInput() {
        if (activeWatch_ == 0) {
            activeWatch_ = AddWatch("AddUserActiveWatch", std::nullopt);
        }
    }

    static int Fired(sd_bus_message* message, void* data, sd_bus_error*) {
        auto* self = static_cast<MutterIdleSource*>(data);
        uint32_t id = 0;
        if (sd_bus_message_read(message, "u", &id) < 0 || id == 0) {
            return 0;
        }
        if (id == self->idleWatch_) {
            self->events_.push_back(SaverEvent::Started);
            self->WatchForInput();
        } else if (id == self->activeWatch_) {
            self->activeWatch_ = 0; // mutter has dropped it
            self->events_.push_back(SaverEvent::Ended);
            if (self->armedInterval_ != self->Interval()) {
                self->Arm(self->Interval());
            }
        }
        return 0;
    }

    static int OwnerChanged(sd_bus_message* message, void* data, sd_bus_error*) {
        auto* self = static_cast<MutterIdleSource*>(data);
        const char* name = nullptr;
        const char* before = nullptr;
        const char* after = nullptr;
        if (sd_bus_message_read(message, "sss", &name, &before, &after) < 0 || !name || !after) {
            return 0;
        }
        if (std::strcmp(name, Mutter) == 0 && *after == '\0') {
            self->gone_ = true; // mutter has left: the session is over
        } else if (std::strcmp(name, SessionManager) == 0) {
            self->ReadSessionHolds(); // come, or gone with its holds
        }
        return 0;
    }

    sd_bus* bus_;
    std::string owner_;
    SessionClaim claim_;
    sd_bus_slot* fired_ = nullptr;
    sd_bus_slot* ownerChanged_ = nullptr;
    sd_bus_slot* sessionChanged_ = nullptr;
    std::vector<SaverEvent> events_;
    int seconds_ = 0;
    uint64_t armedInterval_ = 0;
    uint32_t idleWatch_ = 0;
    uint32_t activeWatch_ = 0;
    bool suspended_ = false;   // our own bus's inhibitions
    bool sessionHeld_ = false; // the session manager's
    bool gone_ = false;
    bool saidGone_ = false;
};

bool MutterIdleSource::Watch(std::string& problem) {
    // Watches belong to the connection that made them, and mutter signals their firing to it
    // alone; the match is on mutter's unique name, which a later owner of the name would not have.
    if (sd_bus_match_signal(bus_, &fired_, owner_.c_str(), CorePath, Mutter, "WatchFired", Fired,
                            this) < 0 ||
        sd_bus_match_signal(bus_, &ownerChanged_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus", "NameOwnerChanged", OwnerChanged, this) < 0 ||
        sd_bus_match_signal(bus_, &sessionChanged_, SessionManager, SessionManagerPath,
                            "org.freedesktop.DBus.Properties", "PropertiesChanged", SessionChanged,
                            this) < 0) {
        problem = "cannot watch mutter's idle monitor on the session bus";
        return false;
    }
    ReadSessionHolds();
    return true;
}

} // namespace

std::unique_ptr<IdleSource> OpenMutterIdleSource(std::string& problem) {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) {
        problem = "no session bus to find mutter's idle monitor on";
        return nullptr;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const char* owner = nullptr;
    int result =
        sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "GetNameOwner", &error, &reply, "s", Mutter);
    if (result < 0 || sd_bus_message_read(reply, "s", &owner) < 0 || owner == nullptr) {
        problem = std::string("mutter's idle monitor (") + Mutter + ") is not on the session bus";
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        sd_bus_flush_close_unref(bus);
        return nullptr;
    }
    auto source = std::make_unique<MutterIdleSource>(bus, owner);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    if (!source->Watch(problem)) {
        return nullptr;
    }
    return source;
}

} // namespace win16
