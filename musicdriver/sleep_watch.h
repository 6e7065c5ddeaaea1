// The machine's sleep as the session's login manager tells it on the system bus: before a
// suspend or a hibernate (the lid, the menu, a timer: all the same signal, PrepareForSleep) the
// music must be silent, or it wakes up hours later in the middle of a song, loudly, wherever the
// laptop is then. The watch holds a delay inhibitor, so the machine waits (a moment, as long as
// logind allows) until the music has faded out, then lets it go.
//
// All of it runs on a thread of its own, with a deadline on every bus call: the program's
// thread, which must see the first key, never touches the bus. A system without the login
// manager (a container) simply has no watch.
#pragma once

#include <functional>
#include <memory>

namespace k3 {

class SleepWatch {
  public:
    // The bus is reached on the watch's thread; where there is no system bus or no login
    // manager on it, that thread ends and nothing more happens. `beforeSleep` runs on the
    // watch's thread when the machine is about to sleep and returns once the music is silent;
    // the inhibitor is let go after it, and not taken again: the run stays silent.
    static std::unique_ptr<SleepWatch> Start(std::function<void()> beforeSleep);
    ~SleepWatch(); // ends the thread
    SleepWatch(const SleepWatch&) = delete;
    SleepWatch& operator=(const SleepWatch&) = delete;

    struct State;

  private:
    explicit SleepWatch(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace k3
