// The X server's side of the idle timer. The server itself counts the time without input (the
// MIT-SCREEN-SAVER extension), as USER did on Windows: we set its screen-saver time from
// WIN.INI, register ourselves as its external screen saver so that it neither blanks the screen
// nor covers it (its saver window, which it keeps above every other, is an input-only one of
// ours, which shows nothing), and hear from it when the time is up and when input came. Inhibition
// is the server's suspension, which video players ask for too and which the server honours for all
// of them at once.
#pragma once

#include "idle/idle_source.h"

#include <memory>
#include <string>
#include <vector>

namespace win16 {

// The process of the idle timer that holds this X display's claim, asked on a connection of
// its own: 0 when none holds it, -1 when one does but the server cannot say which process.
long IdleTimerOnDisplay();

class XSession final : public IdleSource {
  public:
    // Nullptr, with a sentence saying why in `problem`, when there is no display or it lacks
    // the MIT-SCREEN-SAVER extension.
    static std::unique_ptr<XSession> Open(std::string& problem);
    ~XSession() override; // gives the server back its own screen-saver settings
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // One idle timer per display: true when this process now holds the display's claim, false
    // when another process holds it. The claim goes when the connection goes.
    bool ClaimSession() override;
    std::string SessionName() const override { return "display " + displayName_; }
    std::string OwnHolds() const override { return "the X server's own suspension"; }
    int Descriptor() const override;

    // Counting on: the server starts its saver after `seconds` without input. A problem that
    // leaves the timer working in a lesser way comes back as a sentence, once.
    std::string Count(int seconds) override;
    // Counting off: the server's own settings as they were before Count.
    void StopCounting() override;
    // Starts the count from now, as input would, without being input.
    void RestartCount() override;
    // What the session's input does: the server's saver, if on, goes off and the count restarts.
    void UserActivity() override;
    // Turns the server's saver on at once, as `xset s activate` does.
    void ActivateNow() override;
    void Suspend(bool suspended) override;

    // What the server has said since the last call, in order.
    std::vector<SaverEvent> TakeEvents() override;

  private:
    struct Server;
    explicit XSession(std::unique_ptr<Server> server);
    std::unique_ptr<Server> server_;
    std::string displayName_;
};

} // namespace win16
