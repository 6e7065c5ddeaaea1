// The freedesktop screen-saver interface on the session bus (org.freedesktop.ScreenSaver),
// through which players and browsers hold the saver off: Inhibit/UnInhibit, GetActive,
// SetActive, SimulateUserActivity and the ActiveChanged signal. An inhibition lasts until it
// is released or its holder leaves the bus, whichever comes first.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace win16 {

struct ScreenSaverCalls {
    std::function<bool()> isActive;               // whether the saver runs
    std::function<void(bool)> setActive;          // start it now, or end it
    std::function<void()> userActivity;           // as if the user had touched a key
    std::function<void(bool)> inhibitionsChanged; // some are held (true) or none is (false)
};

class ScreenSaverBus {
  public:
    // Nullptr, with a sentence in `problem`, when there is no session bus or another program
    // owns the name.
    static std::unique_ptr<ScreenSaverBus> Start(ScreenSaverCalls calls, std::string& problem);
    ~ScreenSaverBus();
    ScreenSaverBus(const ScreenSaverBus&) = delete;
    ScreenSaverBus& operator=(const ScreenSaverBus&) = delete;

    // For a poll loop: the descriptor, the poll events it waits for, and the milliseconds until
    // the bus wants Process called anyway (-1 for no limit).
    int Descriptor() const;
    short Events() const;
    int TimeoutMilliseconds() const;
    // Handles whatever has come in; false when the bus connection is gone.
    [[nodiscard]] bool Process();

    void AnnounceActive(bool active);
    std::size_t Inhibitions() const;

    struct State; // opaque: the bus and the inhibitions, shared with the method handlers

  private:
    explicit ScreenSaverBus(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace win16
