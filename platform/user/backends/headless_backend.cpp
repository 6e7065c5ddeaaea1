// The backend without a display: windows exist only as records, input comes from the messages
// that tests post (or from the descriptors someone watches), and waiting is poll().
#include "user/backends/backend.h"
#include "user/window/event_wait.h"
#include "user/window/watched_inputs.h"

#include <poll.h>

#include <cerrno>
#include <vector>

namespace win16 {
namespace {

// A VGA screen, the smallest that Windows 3.1 ran full screen on.
constexpr int HeadlessWidth = 640;
constexpr int HeadlessHeight = 480;

class Headless final : public Backend {
  public:
    BackendKind Kind() const override { return BackendKind::Headless; }
    void WindowShown(HWND) override {}
    void WindowHidden(HWND) override {}
    void WindowDestroyed(HWND) override {}
    void WindowInvalidated(HWND) override {}
    void FocusChanged(HWND) override {}
    void CursorCountChanged(int) override {}
    int ScreenWidth() override { return HeadlessWidth; }
    int ScreenHeight() override { return HeadlessHeight; }
    POINT CursorPosition() override { return cursor_; }
    void SetCursorPosition(POINT position) override { cursor_ = position; }

    void Wait(uint64_t timeoutMicroseconds) override {
        std::vector<pollfd> fds;
        for (const auto& [fd, callback] : WatchedInputs()) {
            fds.push_back(pollfd{fd, POLLIN, 0});
        }
        int timeoutMs = -1;
        if (timeoutMicroseconds != WaitForever) {
            timeoutMs = static_cast<int>(
                std::min<uint64_t>((timeoutMicroseconds + 999) / 1000, 24 * 3600 * 1000));
        }
        if (fds.empty() && timeoutMs < 0) {
            timeoutMs = 24 * 3600 * 1000; // nothing can ever wake us: sleep in long steps
        }
        int ready = poll(fds.data(), fds.size(), timeoutMs);
        if (ready <= 0) {
            return; // timeout, or EINTR from a signal whose handler wrote to a watched pipe
        }
        for (const pollfd& entry : fds) {
            if ((entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                InputReady(entry.fd);
            }
        }
    }

  private:
    POINT cursor_{0, 0};
};

} // namespace

Backend* HeadlessBackend() {
    static Headless backend;
    return &backend;
}

} // namespace win16
