// The freedesktop screen-saver interface on the session bus (org.freedesktop.ScreenSaver),
// through which players and browsers hold the saver off: Inhibit/UnInhibit, GetActive,
// SetActive, SimulateUserActivity and the ActiveChanged signal. An inhibition lasts until its
// holder releases it or leaves the bus, whichever comes first; its reason decides whether it
// holds the saver off (see desktop/inhibitions.h).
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
    std::function<void(bool)> inhibitionsChanged; // some hold the saver off (true) or none (false)
};

class ScreenSaverBus {
  public:
    // Nullptr, with a sentence in `problem`, when there is no session bus or another program
    // owns the name.
    static std::unique_ptr<ScreenSaverBus> Start(ScreenSaverCalls calls, std::string& problem);
    ~ScreenSaverBus();
    ScreenSaverBus(const ScreenSaverBus&) = delete;
    ScreenSaverBus& operator=(const ScreenSaverBus&) = delete;

    // For a poll loop: the descriptor (-1 while the connection is lost), the poll events it
    // waits for, and the milliseconds until the bus wants Process called anyway (-1 for no
    // limit).
    int Descriptor() const;
    short Events() const;
    int TimeoutMilliseconds() const;

    enum class Progress {
        Done, // nothing more waits
        More, // more messages wait: call again soon, after the loop's other work
        Lost, // the connection is gone: Reconnect
    };
    // Handles what has come in, a bounded batch at a time, so that one flooding program cannot
    // keep the loop from its signals and its display.
    [[nodiscard]] Progress Process();
    // Connects again and takes the name back. Inhibitions of programs that are still on the bus
    // are kept; those of programs that are not are dropped. With `problem` when not Back.
    enum class Reconnection { Back, NotYet, NameTaken };
    [[nodiscard]] Reconnection Reconnect(std::string& problem);
    // The bus is gone for good: every inhibition ends with it.
    void DropAll();

    void AnnounceActive(bool active);
    std::size_t Inhibitions() const;

    struct State; // opaque: the bus and the inhibitions, shared with the method handlers

  private:
    explicit ScreenSaverBus(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace win16
