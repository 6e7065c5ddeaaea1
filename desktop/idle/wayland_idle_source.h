// The idle timer's source on a Wayland compositor that offers an idle protocol. Both protocols
// we speak have the same shape: a notification object, made for a seat and a time, says "idle"
// once that time has passed without input and "resumed" at the next input. The compositor
// counts, and it counts its own idle inhibitors (a video player's surface) as it does for every
// other client, so those hold the saver off without us.
#pragma once

#include "idle/idle_source.h"
#include "idle/session_claim.h"
#include "idle/wayland_connection.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace win16 {

// One protocol's notification object.
class IdleNotification {
  public:
    using Tell = std::function<void(SaverEvent)>;
    virtual ~IdleNotification() = default;
    // The protocol's name for the log ("ext-idle-notify-v1").
    virtual const char* Protocol() const = 0;
    // A fresh notification after `milliseconds` without input, in place of the last one; the
    // compositor starts its count from now.
    virtual void Make(uint32_t milliseconds, Tell tell) = 0;
    virtual void Drop() = 0;
    // Tells the compositor of input, where the protocol lets a client do so.
    virtual bool SimulateActivity() = 0;
};

class WaylandIdleSource final : public IdleSource {
  public:
    WaylandIdleSource(std::unique_ptr<WaylandConnection> connection,
                      std::unique_ptr<IdleNotification> notification);
    ~WaylandIdleSource() override;

    bool ClaimSession() override { return claim_.Take(); }
    std::string SessionName() const override;
    std::string OwnHolds() const override;
    int Descriptor() const override { return connection_->Descriptor(); }
    std::string Count(int seconds) override;
    void StopCounting() override;
    void RestartCount() override;
    void UserActivity() override;
    void ActivateNow() override;
    void Suspend(bool suspended) override;
    std::vector<SaverEvent> TakeEvents() override;

  private:
    void Renew();

    std::unique_ptr<WaylandConnection> connection_;
    std::unique_ptr<IdleNotification> notification_;
    SessionClaim claim_;
    std::vector<SaverEvent> events_;
    int seconds_ = 0; // 0 while not counting
    bool suspended_ = false;
};

// The sources of the two protocols, or nullptr with a sentence in `problem`.
std::unique_ptr<IdleSource> OpenExtIdleNotifySource(std::string& problem);
std::unique_ptr<IdleSource> OpenKdeIdleSource(std::string& problem);

} // namespace win16
