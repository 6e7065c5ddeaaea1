#include "idle/wayland_idle_source.h"

#include <utility>

namespace win16 {

WaylandIdleSource::WaylandIdleSource(std::unique_ptr<WaylandConnection> connection,
                                     std::unique_ptr<IdleNotification> notification)
    : connection_(std::move(connection)), notification_(std::move(notification)),
      claim_(connection_->DisplayName()) {}

WaylandIdleSource::~WaylandIdleSource() {
    notification_->Drop();
    connection_->Flush();
}

std::string WaylandIdleSource::SessionName() const {
    return std::string("Wayland display ") + connection_->DisplayName() + " (" +
           notification_->Protocol() + ")";
}

std::string WaylandIdleSource::OwnHolds() const {
    return "the compositor's own idle inhibitors";
}

// While suspended or not counting there is no notification at all: the compositor then has
// nothing to tell us, and the next one counts from its making, as the X server's count starts
// again when its suspension ends.
void WaylandIdleSource::Renew() {
    if (seconds_ > 0 && !suspended_) {
        notification_->Make(static_cast<uint32_t>(seconds_) * 1000,
                            [this](SaverEvent event) { events_.push_back(event); });
    } else {
        notification_->Drop();
    }
    connection_->Flush();
}

std::string WaylandIdleSource::Count(int seconds) {
    if (seconds != seconds_) {
        seconds_ = seconds;
        Renew();
    }
    return {};
}

void WaylandIdleSource::StopCounting() {
    seconds_ = 0;
    Renew();
}

void WaylandIdleSource::RestartCount() {
    Renew();
}

void WaylandIdleSource::UserActivity() {
    if (!notification_->SimulateActivity()) {
        Renew(); // at least our own count starts again
    }
    connection_->Flush();
}

void WaylandIdleSource::ActivateNow() {
    events_.push_back(SaverEvent::Started);
}

void WaylandIdleSource::Suspend(bool suspended) {
    if (suspended != suspended_) {
        suspended_ = suspended;
        Renew();
    }
}

std::vector<SaverEvent> WaylandIdleSource::TakeEvents() {
    if (!connection_->Dispatch()) {
        events_.push_back(SaverEvent::SessionEnded);
    }
    return std::exchange(events_, {});
}

} // namespace win16
