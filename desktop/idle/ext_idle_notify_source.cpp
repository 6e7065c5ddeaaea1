// ext-idle-notify-v1, the staging protocol of wayland-protocols (KWin, newer wlroots compositors).
#include "idle/wayland_idle_source.h"

#include <ext-idle-notify-v1-client-protocol.h>

namespace win16 {
namespace {

// Holds at most one idle notification on the compositor and turns its two events into SaverEvents.
// Make replaces the notification and its callback, Drop ends it, and the listener finds its way
// back through the this pointer, so the object must stay at its address while a notification
// exists.
class ExtIdleNotification final : public IdleNotification {
  public:
    ExtIdleNotification(ext_idle_notifier_v1* notifier, wl_seat* seat)
        : notifier_(notifier), seat_(seat) {}
    ~ExtIdleNotification() override {
        // The notifier is owned here and goes last, after the notification made from it; the seat
        // is only borrowed.
        Drop();
        ext_idle_notifier_v1_destroy(notifier_);
    }

    const char* Protocol() const override { return "ext-idle-notify-v1"; }

    void Make(uint32_t milliseconds, Tell tell) override {
        // Without this a second Make would lose the old notification, which would go on reporting
        // with the old time.
        Drop();
        // The callback is stored before the listener is attached, so an event finds it in place.
        tell_ = std::move(tell);
        notification_ = ext_idle_notifier_v1_get_idle_notification(notifier_, milliseconds, seat_);
        ext_idle_notification_v1_add_listener(notification_, &Listener, this);
    }

    void Drop() override {
        if (notification_) {
            ext_idle_notification_v1_destroy(notification_);
            // Null marks that nothing is held, which makes a repeated Drop harmless.
            notification_ = nullptr;
        }
    }

    // The protocol has no way to say so.
    bool SimulateActivity() override { return false; }

  private:
    static void Idled(void* data, ext_idle_notification_v1*) {
        static_cast<ExtIdleNotification*>(data)->tell_(SaverEvent::Started);
    }
    static void Resumed(void* data, ext_idle_notification_v1*) {
        static_cast<ExtIdleNotification*>(data)->tell_(SaverEvent::Ended);
    }
    // libwayland keeps the pointer to this table and does not copy it, so it must be static. The
    // order is that of the protocol's events: idled, then resumed.
    static constexpr ext_idle_notification_v1_listener Listener = {Idled, Resumed};

    ext_idle_notifier_v1* notifier_;
    wl_seat* seat_;
    ext_idle_notification_v1* notification_ = nullptr;
    Tell tell_;
};

} // namespace

std::unique_ptr<IdleSource> OpenExtIdleNotifySource(std::string& problem) {
    std::unique_ptr<WaylandConnection> connection = WaylandConnection::Open(problem);
    if (!connection) {
        return nullptr;
    }
    auto* notifier =
        static_cast<ext_idle_notifier_v1*>(connection->Bind(&ext_idle_notifier_v1_interface, 1));
    // Both the notifier and a seat are needed before the source is built, and each failure leaves
    // its reason in problem.
    if (notifier == nullptr) {
        problem = "the compositor offers no ext-idle-notify-v1";
        return nullptr;
    }
    if (connection->Seat() == nullptr) {
        problem = connection->NoSeat();
        return nullptr;
    }
    auto notification = std::make_unique<ExtIdleNotification>(notifier, connection->Seat());
    return std::make_unique<WaylandIdleSource>(std::move(connection), std::move(notification));
}

} // namespace win16
