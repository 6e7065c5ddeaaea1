// The backend without a display: windows exist only as records, input comes from the messages
// that tests post (or from the descriptors someone watches), and waiting is poll().
#include "user/backend.h"
#include "user/window/watched_inputs.h"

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

    void Wait(uint64_t timeoutMicroseconds) override { PollWatchedInputs(timeoutMicroseconds); }

  private:
    POINT cursor_{0, 0};
};

} // namespace

Backend* HeadlessBackend() {
    static Headless backend;
    return &backend;
}

} // namespace win16
