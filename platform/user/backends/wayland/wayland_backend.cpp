// The backend of a Wayland session, for the saver's own screen. The screen is a surface of ours
// on every output (saver_surface.h), made when the saver owns the screen and given to the saver
// window when it shows; outputs that come while it shows get one, and those that go take theirs
// with them. Input on those surfaces becomes the messages the X11 backend posts, by the same
// rule for a real movement, so the saver's own procedure ends it the same way. Where the
// compositor offers the wlroots input inhibitor, it is held while the screen is ours, so the
// compositor's own key bindings stay quiet too. Windows other than the saver's get no surface
// here: setup and its dialogs run on X.
#include "kernel/host.h"
#include "log/problem_log.h"
#include "user/backend.h"
#include "user/backends/wayland/evdev_keys.h"
#include "user/backends/wayland/saver_surface.h"
#include "user/backends/wayland/wayland_connection.h"
#include "user/companion_picture.h"
#include "user/pointer_motion.h"
#include "user/virtual_keys.h"
#include "user/window/event_wait.h"
#include "user/window/key_state.h"
#include "user/window/watched_inputs.h"
#include "user/window/window_table.h"

#include <linux/input-event-codes.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace win16 {
namespace {

// How long the saver waits for the compositor to show its surfaces before it gives up.
constexpr auto ShowPatience = std::chrono::milliseconds(2000);
// How often the companion's picture is looked at where no output tells its rate, and at least.
constexpr int DefaultRefreshMillihertz = 60'000;
constexpr int SlowestRefreshMillihertz = 1'000;
// Without outputs there is no screen size to tell; a VGA screen, as the headless backend's.
constexpr int NoOutputWidth = 640;
constexpr int NoOutputHeight = 480;

class Wayland final : public Backend,
                      public ConnectionEvents,
                      public SeatEvents,
                      public SurfaceEvents {
  public:
    // At the program's end, after the message loop; the table of watched descriptors may be
    // gone already, so the timer is only closed.
    ~Wayland() override {
        if (frameTimer_ >= 0) {
            close(frameTimer_);
        }
        surfaces_.clear();
        if (inhibitor_ != nullptr) {
            zwlr_input_inhibitor_v1_destroy(inhibitor_);
        }
    }

    bool Connect() {
        connection_ = WaylandConnection::Open(*this, *this);
        if (!connection_) {
            return false;
        }
        WatchInput(connection_->Descriptor(), [this] { ReadDisplay(); });
        return true;
    }

    BackendKind Kind() const override { return BackendKind::Wayland; }

    void WindowShown(HWND window) override {
        WindowRecord* record = FindWindowRecord(window);
        if (record == nullptr || !screenOwned_ || owner_ != 0 || lingering_) {
            return;
        }
        bool fullScreen = record->x == 0 && record->y == 0 && record->width >= ScreenWidth() &&
                          record->height >= ScreenHeight();
        if (fullScreen) {
            owner_ = window;
            // What came while the window was being made is the window's too: a key pressed the
            // moment the screen showed ends the saver all the same.
            for (const Input& input : early_) {
                PostMessage(owner_, input.message, input.wParam, input.lParam);
            }
            early_.clear();
        }
    }

    void WindowHidden(HWND window) override { LetGoIfOwner(window); }
    void WindowDestroyed(HWND window) override { LetGoIfOwner(window); }
    void WindowInvalidated(HWND) override {}
    void FocusChanged(HWND) override {}
    void CursorCountChanged(int) override {} // no cursor shows over the saver's surfaces

    void Wait(uint64_t timeoutMicroseconds) override {
        if (connection_) {
            connection_->DispatchAndFlush();
            NoticeBrokenConnection();
        }
        if (dark_) {
            // A companion started while the outputs were already off is stopped too.
            PauseStartedHacks(true, Pausing::Everything);
        }
        PollWatchedInputs(timeoutMicroseconds);
    }

    // The bounding box of the outputs in the compositor's layout.
    int ScreenWidth() override { return Extent(&WaylandOutput::x, &WaylandOutput::width); }
    int ScreenHeight() override { return Extent(&WaylandOutput::y, &WaylandOutput::height); }

    POINT CursorPosition() override { return cursor_; }
    // A Wayland client cannot move the pointer; the position is only remembered.
    void SetCursorPosition(POINT position) override { cursor_ = position; }

    std::optional<HostWindowId> OwnScreen(std::string* why) override {
        const WaylandGlobals& globals = connection_->Globals();
        if (globals.compositor == nullptr || globals.shm == nullptr ||
            (globals.layerShell == nullptr && globals.windowManager == nullptr)) {
            *why = "the Wayland compositor offers neither the layer shell nor xdg-shell windows";
            return std::nullopt;
        }
        if (!TakeAllInput(why)) {
            return std::nullopt;
        }
        screenOwned_ = true;
        for (const auto& output : connection_->Outputs()) {
            if (output->ready) {
                OutputReady(*output);
            }
        }
        if (surfaces_.empty()) {
            *why = "the Wayland compositor shows no output";
            DropScreen();
            return std::nullopt;
        }
        auto allShown = [this] {
            return std::all_of(surfaces_.begin(), surfaces_.end(),
                               [](const auto& surface) { return surface->Shown(); });
        };
        connection_->DispatchUntil(allShown, std::chrono::steady_clock::now() + ShowPatience);
        bool anyShown = std::any_of(surfaces_.begin(), surfaces_.end(),
                                    [](const auto& surface) { return surface->Shown(); });
        if (!anyShown) {
            const wl_interface* refused = nullptr;
            *why = connection_->Broken() ? connection_->Failure(&refused)
                                         : "the Wayland compositor did not show the saver's "
                                           "surfaces";
            DropScreen();
            return std::nullopt;
        }
        OutputPowerChanged(); // the outputs may be off already
        // No X window: a companion hands its picture over instead of drawing into ours.
        return HostWindowId{0};
    }

    std::optional<std::vector<picture_feed::Size>> PictureOutputs() override {
        if (surfaces_.empty()) {
            return std::nullopt;
        }
        return PictureSizes();
    }

    // The companion's picture goes onto every surface at the fastest output's frame rate,
    // whenever it has a new frame; each look costs nothing when it has none.
    void ShowPicture(CompanionPicture* picture) override {
        picture_ = picture;
        for (std::size_t i = 0; i < surfaces_.size(); ++i) {
            surfaces_[i]->ShowPicture(picture, i);
        }
        if (picture != nullptr) {
            StartFrameTimer();
        } else {
            StopFrameTimer();
        }
    }

    void ReleaseScreen(std::chrono::milliseconds limit) override {
        if (!connection_) {
            return;
        }
        if (lingering_) {
            connection_->DispatchUntil([this] { return !lingering_; },
                                       std::chrono::steady_clock::now() + limit);
        }
        DropScreen();
    }

  private:
    std::vector<picture_feed::Size> PictureSizes() const {
        std::vector<picture_feed::Size> sizes;
        for (const auto& surface : surfaces_) {
            sizes.push_back(surface->PictureSize());
        }
        return sizes;
    }

    // Outputs came or went: the companion draws for the new set from its next frame, and each
    // surface takes the area of its place in it.
    void PictureOutputsChanged() {
        if (picture_ == nullptr) {
            return;
        }
        picture_->SetOutputs(PictureSizes());
        ShowPicture(picture_);
    }

    void StartFrameTimer() {
        int fastest = 0;
        for (const auto& output : connection_->Outputs()) {
            fastest = std::max(fastest, output->refreshMillihertz);
        }
        if (fastest <= 0) {
            fastest = DefaultRefreshMillihertz;
        }
        fastest = std::max(fastest, SlowestRefreshMillihertz);
        if (frameTimer_ < 0) {
            frameTimer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
            if (frameTimer_ < 0) {
                kadenzo::SayProblem("%s: no timer for the companion's picture; it is not shown\n",
                                    HostProgramTitle().c_str());
                return;
            }
            WatchInput(frameTimer_, [this] { FrameDue(); });
        }
        long interval = static_cast<long>(1'000'000'000'000LL / fastest); // nanoseconds
        itimerspec every{{0, interval}, {0, interval}};
        timerfd_settime(frameTimer_, 0, &every, nullptr);
    }

    void StopFrameTimer() {
        if (frameTimer_ >= 0) {
            UnwatchInput(frameTimer_);
            close(frameTimer_);
            frameTimer_ = -1;
        }
    }

    void FrameDue() {
        uint64_t expirations = 0;
        if (read(frameTimer_, &expirations, sizeof expirations) < 0) {
            return; // nothing due after all
        }
        if (connectionLost_) {
            return;
        }
        for (auto& surface : surfaces_) {
            surface->TakeFrame();
        }
        connection_->DispatchAndFlush();
    }

    // The compositor's own bindings and every other client lose the input while the screen is
    // ours. Refused (another program, a locker, holds it), the saver does not show: it could not
    // keep the keys from that program.
    bool TakeAllInput(std::string* why) {
        const WaylandGlobals& globals = connection_->Globals();
        if (globals.layerShell == nullptr || globals.inputInhibitor == nullptr) {
            return true;
        }
        inhibitor_ = zwlr_input_inhibit_manager_v1_get_inhibitor(globals.inputInhibitor);
        if (connection_->Roundtrip()) {
            return true;
        }
        const wl_interface* refused = nullptr;
        std::string failure = connection_->Failure(&refused);
        // Refused, it is no inhibitor: only our side of it is left to free.
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(inhibitor_));
        inhibitor_ = nullptr;
        *why = refused == &zwlr_input_inhibit_manager_v1_interface
                   ? "another program holds all of the session's input (a screen locker?)"
                   : failure;
        return false;
    }

    int Extent(int WaylandOutput::*origin, int WaylandOutput::*size) const {
        int extent = 0;
        if (connection_) {
            for (const auto& output : connection_->Outputs()) {
                if (output->ready) {
                    extent = std::max(extent, (*output).*origin + (*output).*size);
                }
            }
        }
        return extent > 0 ? extent
                          : (size == &WaylandOutput::width ? NoOutputWidth : NoOutputHeight);
    }

    void ReadDisplay() {
        connection_->ReadEvents();
        NoticeBrokenConnection();
    }

    // The compositor went (the session ended) or broke the connection: the saver ends, as when
    // its window is closed, and says why once.
    void NoticeBrokenConnection() {
        if (!connection_->Broken() || connectionLost_) {
            return;
        }
        connectionLost_ = true;
        UnwatchInput(connection_->Descriptor());
        const wl_interface* refused = nullptr;
        kadenzo::SayProblem("%s: %s\n", HostProgramTitle().c_str(),
                            connection_->Failure(&refused).c_str());
        Post(WM_CLOSE, 0, 0);
        surfaces_.clear();
        lingering_ = false;
    }

    void LetGoIfOwner(HWND window) {
        if (window != owner_ || owner_ == 0) {
            return;
        }
        owner_ = 0;
        if (connection_->KeysHeld() && !connectionLost_) {
            // The keys still down come up on our surfaces, cleared so the screen looks gone:
            // released elsewhere, the rest of a chord (a binding's second key) would reach the
            // compositor or the window behind.
            lingering_ = true;
            for (auto& surface : surfaces_) {
                surface->Clear();
            }
            connection_->DispatchAndFlush();
            return;
        }
        DropScreen();
    }

    void DropScreen() {
        StopFrameTimer();
        picture_ = nullptr;
        surfaces_.clear();
        if (inhibitor_ != nullptr) {
            zwlr_input_inhibitor_v1_destroy(inhibitor_);
            inhibitor_ = nullptr;
        }
        screenOwned_ = false;
        if (dark_) { // nothing stays stopped once the screen is gone
            dark_ = false;
            SetMonitorPoweredOff(false);
            PauseStartedHacks(false);
        }
        lingering_ = false;
        early_.clear();
        // At once, not at the next wait: the screen is to be gone when the saver is.
        if (!connectionLost_) {
            connection_->DispatchAndFlush();
        }
    }

    void Post(UINT message, WPARAM wParam, LPARAM lParam) {
        if (owner_ != 0) {
            PostMessage(owner_, message, wParam, lParam);
        } else if (screenOwned_ && !lingering_) {
            early_.push_back(Input{message, wParam, lParam});
        }
    }

    SaverSurface* FindSurface(wl_surface* surface) {
        for (auto& each : surfaces_) {
            if (each->Surface() == surface) {
                return each.get();
            }
        }
        return nullptr;
    }

    // ConnectionEvents
    void OutputReady(const WaylandOutput& output) override {
        if (!screenOwned_ || lingering_) {
            return;
        }
        bool covered = std::any_of(surfaces_.begin(), surfaces_.end(), [&](const auto& surface) {
            return &surface->Output() == &output;
        });
        if (!covered) {
            surfaces_.push_back(std::make_unique<SaverSurface>(connection_->Globals(), output,
                                                               connection_->Seats(), *this));
            // The layout changed under the pointer; where it is now is no movement.
            pointer_.Forget();
            PictureOutputsChanged();
        } else {
            PictureOutputsChanged(); // its size may have changed
        }
    }

    void OutputGone(const WaylandOutput& output) override {
        auto gone = std::remove_if(surfaces_.begin(), surfaces_.end(), [&](const auto& surface) {
            return &surface->Output() == &output;
        });
        if (gone != surfaces_.end()) {
            surfaces_.erase(gone, surfaces_.end());
            PictureOutputsChanged();
        }
        // The compositor moves a pointer whose output went; that is no movement of the user's.
        pointer_.Forget();
    }

    // While every output is powered off the picture is for nobody: the companion, which cannot
    // ask the compositor itself, is stopped with its process group, and the music does what
    // K3.INI's MusicWhileMonitorOff says; both go on when an output is powered again. A
    // compositor that tells no output's power never stops anything.
    void OutputPowerChanged() override {
        if (!screenOwned_) {
            return;
        }
        const auto& outputs = connection_->Outputs();
        const bool dark =
            !outputs.empty() && std::all_of(outputs.begin(), outputs.end(),
                                            [](const auto& output) { return output->poweredOff; });
        if (dark != dark_) {
            dark_ = dark;
            SetMonitorPoweredOff(dark);
            PauseStartedHacks(dark, Pausing::Everything);
        }
    }

    void SeatAdded(SeatInput& seat) override {
        for (auto& surface : surfaces_) {
            surface->InhibitShortcuts(seat.Seat());
        }
    }

    // SurfaceEvents
    void SurfaceClosed(SaverSurface& closed) override {
        auto gone = std::find_if(surfaces_.begin(), surfaces_.end(),
                                 [&](const auto& surface) { return surface.get() == &closed; });
        if (gone != surfaces_.end()) {
            surfaces_.erase(gone);
            PictureOutputsChanged();
        }
        pointer_.Forget();
    }

    void CloseAsked() override { Post(WM_CLOSE, 0, 0); }

    // SeatEvents
    bool IsOurs(wl_surface* surface) override { return FindSurface(surface) != nullptr; }

    void PointerAt(wl_surface* surface, double x, double y) override {
        SaverSurface* ours = FindSurface(surface);
        if (ours == nullptr) {
            return;
        }
        int screenX = ours->Output().x + static_cast<int>(x);
        int screenY = ours->Output().y + static_cast<int>(y);
        cursor_ = POINT{static_cast<int16_t>(screenX), static_cast<int16_t>(screenY)};
        if (pointer_.Moved(screenX, screenY)) {
            Post(WM_MOUSEMOVE, 0, CursorPoint());
        }
    }

    void KeyChanged(uint32_t code, bool pressed) override {
        if (IsAltInputCode(code)) {
            altDown_ += pressed ? 1 : -1;
            altDown_ = std::max(altDown_, 0);
        }
        bool alt = altDown_ > 0;
        bool system = alt || IsF10InputCode(code);
        // Bit 29 of lParam is the context code (Alt held); the repeat count is 1.
        LPARAM lParam = 1 | (alt ? (1 << 29) : 0);
        UINT message =
            pressed ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
        WPARAM virtualKey = VirtualKeyOfInputCode(code);
        SetKeyHeld(VK_MENU, alt);
        SetKeyHeld(virtualKey, pressed);
        Post(message, virtualKey, lParam);
    }

    void ButtonChanged(uint32_t button, bool pressed) override {
        UINT message;
        switch (button) {
        case BTN_LEFT:
            message = pressed ? WM_LBUTTONDOWN : WM_LBUTTONUP;
            break;
        case BTN_RIGHT:
            message = pressed ? WM_RBUTTONDOWN : WM_RBUTTONUP;
            break;
        default:
            // The middle button, and the side buttons that Windows 3.1 never knew.
            message = pressed ? WM_MBUTTONDOWN : WM_MBUTTONUP;
            break;
        }
        Post(message, 0, CursorPoint());
    }

    void WheelTurned() override {
        // To a Windows 3.1 program, which knows three buttons, a step of the wheel is a press
        // and release of the middle one, the wheel's own, as the X11 backend reports it.
        Post(WM_MBUTTONDOWN, 0, CursorPoint());
        Post(WM_MBUTTONUP, 0, CursorPoint());
    }

    void KeysReleased() override {
        if (lingering_ && !connection_->KeysHeld()) {
            DropScreen();
        }
    }

    LPARAM CursorPoint() const {
        return MAKELPARAM(static_cast<WORD>(cursor_.x), static_cast<WORD>(cursor_.y));
    }

    struct Input {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };

    std::unique_ptr<WaylandConnection> connection_;
    std::vector<Input> early_; // input on the screen before its window showed
    CompanionPicture* picture_ = nullptr;
    int frameTimer_ = -1;
    std::vector<std::unique_ptr<SaverSurface>> surfaces_;
    zwlr_input_inhibitor_v1* inhibitor_ = nullptr;
    bool screenOwned_ = false; // from OwnScreen until the screen is let go
    bool dark_ = false;        // every output powered off, while the screen is owned
    bool lingering_ = false;   // the saver's window is gone, keys held on its screen are not up
    bool connectionLost_ = false;
    HWND owner_ = 0; // the saver window that shows on the screen
    PointerMotion pointer_;
    POINT cursor_{0, 0};
    int altDown_ = 0;
};

} // namespace

Backend* WaylandBackend() {
    static std::unique_ptr<Wayland> backend;
    static bool tried = false;
    if (!tried) {
        tried = true;
        auto made = std::make_unique<Wayland>();
        if (made->Connect()) {
            backend = std::move(made);
        }
    }
    return backend.get();
}

} // namespace win16
