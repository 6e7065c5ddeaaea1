// org_kde_kwin_idle, Plasma's idle protocol, which KWin and sway 1.7 (wlroots before
// ext-idle-notify-v1) offer.
#include "idle/wayland_idle_source.h"

#include <idle-client-protocol.h>

namespace win16 {
namespace {

// Owns the idle_ proxy and at most one timeout made from it; the seat is borrowed and never
// released here. The listener is given this object's address, so it must stay in place while a
// timeout exists.
class KdeIdleNotification final : public IdleNotification {
  public:
    KdeIdleNotification(org_kde_kwin_idle* idle, wl_seat* seat) : idle_(idle), seat_(seat) {}
    ~KdeIdleNotification() override {
        Drop();
        org_kde_kwin_idle_destroy(idle_);
    }

    const char* Protocol() const override { return "org_kde_kwin_idle"; }

    void Make(uint32_t milliseconds, Tell tell) override {
        // The old timeout goes first, or it would go on reporting through the new tell_ with
        // nothing left to release it.
        Drop();
        tell_ = std::move(tell);
        timeout_ = org_kde_kwin_idle_get_idle_timeout(idle_, seat_, milliseconds);
        org_kde_kwin_idle_timeout_add_listener(timeout_, &Listener, this);
    }

    void Drop() override {
        if (timeout_) {
            org_kde_kwin_idle_timeout_release(timeout_);
            // Cleared so that a second Drop, from Make or the destructor, does not release the
            // same proxy twice.
            timeout_ = nullptr;
        }
    }

    // Input for the whole seat: every other client's count starts again too, as on X.
    bool SimulateActivity() override {
        // The request belongs to the timeout object, so activity can be simulated only between
        // Make and Drop.
        if (timeout_ == nullptr) {
            return false;
        }
        org_kde_kwin_idle_timeout_simulate_user_activity(timeout_);
        return true;
    }

  private:
    static void Idle(void* data, org_kde_kwin_idle_timeout*) {
        static_cast<KdeIdleNotification*>(data)->tell_(SaverEvent::Started);
    }
    static void Resumed(void* data, org_kde_kwin_idle_timeout*) {
        static_cast<KdeIdleNotification*>(data)->tell_(SaverEvent::Ended);
    }
    // libwayland keeps the pointer to this table, not a copy, so it must outlive every timeout.
    static constexpr org_kde_kwin_idle_timeout_listener Listener = {Idle, Resumed};

    org_kde_kwin_idle* idle_;
    wl_seat* seat_;
    org_kde_kwin_idle_timeout* timeout_ = nullptr;
    Tell tell_;
};

} // namespace

std::unique_ptr<IdleSource> OpenKdeIdleSource(std::string& problem) {
    std::unique_ptr<WaylandConnection> connection = WaylandConnection::Open(problem);
    if (!connection) {
        return nullptr;
    }
    auto* idle = static_cast<org_kde_kwin_idle*>(connection->Bind(&org_kde_kwin_idle_interface, 1));
    if (idle == nullptr) {
        problem = "the compositor offers no org_kde_kwin_idle";
        return nullptr;
    }
    if (connection->Seat() == nullptr) {
        problem = connection->NoSeat();
        return nullptr;
    }
    // Built only once both the global and the seat are known to be there, since Make uses them
    // unchecked.
    auto notification = std::make_unique<KdeIdleNotification>(idle, connection->Seat());
    return std::make_unique<WaylandIdleSource>(std::move(connection), std::move(notification));
}

} // namespace win16
