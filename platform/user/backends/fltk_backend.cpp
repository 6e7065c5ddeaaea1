// The backend with a display: each shown top-level window gets a borderless FLTK window painted
// with its class brush, and the window's key, mouse and activation events become messages
// posted to it. Everything runs on the program's thread inside WaitForEvents.
#include "kernel/host.h"
#include "user/backend.h"
#include "user/backends/fltk_dialog.h"
#include "user/backends/input_grab.h"
#include "user/backends/screen_guests.h"
#include "user/fltk_fullscreen.h"
#include "user/monitor_power.h"
#include "user/pointer_motion.h"
#include "user/window/event_wait.h"
#include "user/window/key_state.h"
#include "user/window/watched_inputs.h"
#include "user/window/window_table.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace win16 {
namespace {

WPARAM VirtualKey(int key) {
    if (key >= 'a' && key <= 'z') {
        return static_cast<WPARAM>(key - 'a' + 'A');
    }
    if ((key >= '0' && key <= '9') || key == ' ') {
        return static_cast<WPARAM>(key);
    }
    if (key > FL_F && key <= FL_F_Last && key - FL_F <= 24) {
        return static_cast<WPARAM>(VK_F1 + (key - FL_F - 1));
    }
    switch (key) {
    case FL_BackSpace:
        return VK_BACK;
    case FL_Tab:
        return VK_TAB;
    case FL_Enter:
    case FL_KP_Enter:
        return VK_RETURN;
    case FL_Escape:
        return VK_ESCAPE;
    case FL_Shift_L:
    case FL_Shift_R:
        return VK_SHIFT;
    case FL_Control_L:
    case FL_Control_R:
        return VK_CONTROL;
    case FL_Alt_L:
    case FL_Alt_R:
        return VK_MENU;
    case FL_Pause:
        return VK_PAUSE;
    case FL_Caps_Lock:
        return VK_CAPITAL;
    case FL_Page_Up:
        return VK_PRIOR;
    case FL_Page_Down:
        return VK_NEXT;
    case FL_End:
        return VK_END;
    case FL_Home:
        return VK_HOME;
    case FL_Left:
        return VK_LEFT;
    case FL_Up:
        return VK_UP;
    case FL_Right:
        return VK_RIGHT;
    case FL_Down:
        return VK_DOWN;
    case FL_Insert:
        return VK_INSERT;
    case FL_Delete:
        return VK_DELETE;
    default:
        // Any other key still is a key press; Windows programs that only ask "was a key
        // pressed" see one.
        return static_cast<WPARAM>(key & 0xFF);
    }
}

// How long the saver waits for the keyboard and the pointer while another program holds them.
constexpr auto GrabPatience = std::chrono::milliseconds(2000);

class NativeWindow final : public Fl_Window {
  public:
    NativeWindow(HWND window, int x, int y, int width, int height, PointerMotion& pointer)
        : Fl_Window(x, y, width, height), window_(window), pointer_(pointer) {
        callback(
            [](Fl_Widget*, void* data) {
                // The window manager's close button: ask the program, as Windows does.
                static_cast<NativeWindow*>(data)->Post(WM_CLOSE, 0, 0);
            },
            this);
    }

    // A native window made before its window (the saver's screen) is given it once it exists.
    void Bind(HWND window) { window_ = window; }

    void SetBackground(uint32_t rgb) { rgb_ = rgb; }

    void draw() override {
        fl_color(static_cast<uchar>(rgb_ >> 16), static_cast<uchar>(rgb_ >> 8),
                 static_cast<uchar>(rgb_));
        fl_rectf(0, 0, w(), h());
    }

    int handle(int event) override {
        switch (event) {
        case FL_FOCUS:
            return 1;
        case FL_UNFOCUS:
            Post(WM_ACTIVATEAPP, FALSE, 0);
            return 1;
        case FL_ENTER:
        case FL_MOVE:
        case FL_DRAG:
            if (pointer_.Moved(Fl::event_x_root(), Fl::event_y_root())) {
                Post(WM_MOUSEMOVE, 0, ClientPoint());
            }
            return 1;
        case FL_LEAVE:
            return 1;
        case FL_PUSH:
        case FL_RELEASE:
            PostButton(event == FL_PUSH);
            return 1;
        case FL_MOUSEWHEEL:
            // X reports the wheel as buttons 4 to 7, and FLTK turns them into this event; to a
            // Windows 3.1 program, which knows three buttons, it is a press and release of the
            // middle one, the wheel's own.
            Post(WM_MBUTTONDOWN, 0, ClientPoint());
            Post(WM_MBUTTONUP, 0, ClientPoint());
            return 1;
        case FL_KEYDOWN:
        case FL_SHORTCUT:
        case FL_KEYUP:
            PostKey(event != FL_KEYUP);
            return 1;
        default:
            return Fl_Window::handle(event);
        }
    }

  private:
    void Post(UINT message, WPARAM wParam, LPARAM lParam) {
        if (window_ != 0) { // 0 would be the task's queue, not a window
            PostMessage(window_, message, wParam, lParam);
        }
    }

    LPARAM ClientPoint() const {
        return MAKELPARAM(static_cast<WORD>(Fl::event_x()), static_cast<WORD>(Fl::event_y()));
    }

    void PostButton(bool down) {
        UINT message;
        switch (Fl::event_button()) {
        case FL_RIGHT_MOUSE:
            message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
            break;
        case FL_LEFT_MOUSE:
            message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
            break;
        default:
            // The middle button, and the side buttons (8, 9) that Windows 3.1 never knew.
            message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
            break;
        }
        Post(message, 0, ClientPoint());
    }

    void PostKey(bool down) {
        int key = Fl::event_key();
        bool alt = (Fl::event_state() & FL_ALT) != 0 || key == FL_Alt_L || key == FL_Alt_R;
        // Alt combinations and F10 are system keys in Windows.
        bool system = alt || key == FL_F + 10;
        // Bit 29 of lParam is the context code (Alt held); the repeat count is 1.
        LPARAM lParam = 1 | (alt ? (1 << 29) : 0);
        UINT message =
            down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
        WPARAM virtualKey = VirtualKey(key);
        // The event's state is that of the keys before this one, so the key itself comes last.
        SetKeyHeld(VK_SHIFT, (Fl::event_state() & FL_SHIFT) != 0);
        SetKeyHeld(VK_CONTROL, (Fl::event_state() & FL_CTRL) != 0);
        SetKeyHeld(VK_MENU, (Fl::event_state() & FL_ALT) != 0);
        SetKeyHeld(virtualKey, down);
        Post(message, virtualKey, lParam);
    }

    HWND window_;
    PointerMotion& pointer_;
    uint32_t rgb_ = 0;
};

// WM_NAME and WM_CLASS, for window manager and compositor rules. FLTK writes them itself only
// for windows that a window manager manages; a full-screen window on a display without one is
// placed by FLTK alone, and would carry no names.
void NameForWindowManager(Fl_Window& window) {
    Window xid = fl_xid(&window);
    if (fl_display == nullptr || xid == 0) {
        return;
    }
    if (window.label() != nullptr) {
        XStoreName(fl_display, xid, window.label());
    }
    if (window.xclass() != nullptr) {
        std::string instance = window.xclass();
        std::string className = instance;
        className[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(className[0])));
        XClassHint hint{instance.data(), className.data()};
        XSetClassHint(fl_display, xid, &hint);
    }
}

void AboveOthers(Fl_Window& window) {
    // Ask the window manager, if there is one, to keep the window above the others.
    Display* display = fl_display;
    Window xid = fl_xid(&window);
    if (display == nullptr || xid == 0) {
        return;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xid;
    event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1; // add
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_ABOVE", False));
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

class Fltk final : public Backend {
  public:
    Fltk() {
        if (!HostResourceName().empty()) {
            Fl_Window::default_xclass(HostResourceName().c_str());
        }
    }

    BackendKind Kind() const override { return BackendKind::Fltk; }

    bool ShowsDialogs() const override { return true; }
    std::optional<BaseUnits> DialogUnits(const DialogTemplate& dialogTemplate) override {
        return fltk_view::DialogUnits(dialogTemplate);
    }
    void OpenDialogView(HWND dialog, const DialogState& state) override {
        fltk_view::OpenDialog(dialog, state);
    }
    void SyncDialogViews() override { fltk_view::SyncDialogs(); }
    void CloseDialogView(HWND dialog) override { fltk_view::CloseDialog(dialog); }
    std::optional<std::string> ViewEditText(HWND control) override {
        return fltk_view::EditText(control);
    }
    int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type) override {
        return fltk_view::ShowMessageBox(owner, text, caption, type);
    }

    void WindowShown(HWND window) override {
        WindowRecord* record = FindWindowRecord(window);
        if (record == nullptr || record->renderedElsewhere) {
            return;
        }
        auto& native = windows_[window];
        bool fullScreen = record->x == 0 && record->y == 0 && record->width >= ScreenWidth() &&
                          record->height >= ScreenHeight();
        if (!native && fullScreen && ownedScreen_) {
            native = std::move(ownedScreen_);
            native->Bind(window);
            screenOwner_ = window;
        }
        if (!native) {
            native = std::make_unique<NativeWindow>(window, record->x, record->y, record->width,
                                                    record->height, pointer_);
            native->end();
            uint32_t rgb = 0; // no brush, or one we do not know: black, a saver's colour
            StockBrushColour(record->windowClass.background, &rgb);
            native->SetBackground(rgb);
            if ((record->style & WS_POPUP) != 0 && (record->style & WS_CAPTION) != WS_CAPTION) {
                native->border(0);
            }
            if (fullScreen) {
                CoverEveryMonitor(*native);
            }
            // The window manager and the compositor match windows by title: one with no text of
            // its own carries the program's name.
            native->copy_label(record->text.empty() ? HostProgramTitle().c_str()
                                                    : record->text.c_str());
        }
        native->show();
        NameForWindowManager(*native);
        ApplyCursor(window, *native); // a cursor set before the X window exists is lost
        if ((record->exStyle & WS_EX_TOPMOST) != 0) {
            AboveOthers(*native);
        }
        Fl::flush();
    }

    void WindowHidden(HWND window) override {
        auto found = windows_.find(window);
        if (found != windows_.end()) {
            // The screen's window is only taken off the screen: the companion drawing in it is
            // ended while it is destroyed, and must not meet a window that has gone before.
            if (window == screenOwner_ && found->second->shown()) {
                LetGoOfScreen(window);
                XUnmapWindow(fl_display, fl_xid(found->second.get()));
            } else {
                LetGoOfScreen(window);
                found->second->hide();
            }
        }
        Fl::flush();
    }

    void WindowDestroyed(HWND window) override {
        auto found = windows_.find(window);
        if (found == windows_.end()) {
            return;
        }
        LetGoOfScreen(window);
        found->second->hide();
        windows_.erase(found);
        Fl::flush();
    }

    void WindowInvalidated(HWND window) override {
        auto found = windows_.find(window);
        if (found != windows_.end()) {
            found->second->redraw();
        }
    }

    void FocusChanged(HWND window) override {
        auto found = windows_.find(TopLevelWindow(window));
        if (found == windows_.end() || !found->second->shown()) {
            return;
        }
        Fl::focus(found->second.get());
    }

    std::optional<HostWindowId> OwnScreen(std::string* why) override {
        // Over the whole X screen, every monitor of it, and out of the window manager's hands
        // (override-redirect), as lockers make theirs: a managed window, even a full-screen one
        // kept above, may have a panel or a task bar stacked over it.
        auto native =
            std::make_unique<NativeWindow>(0, 0, 0, ScreenWidth(), ScreenHeight(), pointer_);
        native->end();
        native->set_override();
        native->copy_label(HostProgramTitle().c_str());
        native->cursor(FL_CURSOR_NONE);
        native->show();
        NameForWindowManager(*native);
        Window xid = fl_xid(native.get());
        KeepOnTop(xid);
        XSync(fl_display, False);
        if (!GrabSessionInput(fl_display, xid, GrabPatience, why)) {
            native->hide();
            Fl::flush();
            return std::nullopt;
        }
        // Where the pointer rests now is no movement; the first report that differs is.
        Window root = 0, child = 0;
        int x = 0, y = 0, windowX = 0, windowY = 0;
        unsigned buttons = 0;
        if (XQueryPointer(fl_display, xid, &root, &child, &x, &y, &windowX, &windowY, &buttons)) {
            pointer_.Moved(x, y);
        }
        ownedScreen_ = std::move(native);
        return static_cast<HostWindowId>(xid);
    }

    void CursorCountChanged(int count) override {
        cursorCount_ = count;
        for (auto& [window, native] : windows_) {
            ApplyCursor(window, *native);
        }
    }

    void Wait(uint64_t timeoutMicroseconds) override {
        SyncWatchedInputs();
        FollowMonitorPower();
        double seconds = timeoutMicroseconds == WaitForever
                             ? 1e6
                             : static_cast<double>(timeoutMicroseconds) / 1e6;
        if (screenXid_ != 0) {
            seconds = std::min(seconds, MonitorCheckSeconds); // the monitor is asked again
        }
        Fl::wait(seconds);
    }

    // The whole X screen, every monitor of it, as a saver must cover them all.
    int ScreenWidth() override { return DisplayWidth(fl_display, fl_screen); }
    int ScreenHeight() override { return DisplayHeight(fl_display, fl_screen); }

    POINT CursorPosition() override {
        int x = 0, y = 0;
        Fl::get_mouse(x, y);
        return POINT{static_cast<int16_t>(x), static_cast<int16_t>(y)};
    }

    void SetCursorPosition(POINT position) override {
        if (fl_display == nullptr) {
            return;
        }
        XWarpPointer(fl_display, None, DefaultRootWindow(fl_display), 0, 0, 0, 0, position.x,
                     position.y);
        XFlush(fl_display);
    }

  private:
    // While the saver's screen shows, the monitor's power is asked this often: while it is off
    // the hack is paused and the music does what K3.INI says (see PauseStartedHacks).
    static constexpr double MonitorCheckSeconds = 0.5;
    void FollowMonitorPower() {
        if (screenXid_ == 0 || fl_display == nullptr) {
            return;
        }
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const double seconds = double(now.tv_sec) + double(now.tv_nsec) / 1e9;
        if (seconds - monitorAsked_ < MonitorCheckSeconds) {
            return;
        }
        monitorAsked_ = seconds;
        const bool dark = MonitorDark(ReadDpms(fl_display));
        if (dark != monitorDark_) {
            monitorDark_ = dark;
            SetMonitorPoweredOff(dark);
            PauseStartedHacks(dark);
        }
    }
    double monitorAsked_ = -1e9;
    bool monitorDark_ = false;

    // A window mapped later above the saver's (a notice, a panel raising itself) is pushed
    // back under it at once.
    void KeepOnTop(Window xid) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(fl_display, xid, &attributes) != 0) {
            XSelectInput(fl_display, xid, attributes.your_event_mask | VisibilityChangeMask);
        }
        XRaiseWindow(fl_display, xid);
        screenXid_ = xid;
        guests_.Watch(fl_display, xid,
                      [this](int width, int height) { ScreenResized(width, height); });
        if (!raiserInstalled_) {
            raiserInstalled_ = true;
            Fl::add_system_handler(
                [](void* event, void* data) {
                    const auto* x = static_cast<const XEvent*>(event);
                    auto* self = static_cast<Fltk*>(data);
                    Window top = self->screenXid_;
                    if (x->type == VisibilityNotify && top != 0 && x->xvisibility.window == top &&
                        x->xvisibility.state != VisibilityUnobscured) {
                        XRaiseWindow(fl_display, top);
                    }
                    self->guests_.Handle(*x);
                    return 0; // FLTK handles it as well
                },
                this);
        }
    }

    // The X screen took a new size (a monitor came or went): the screen's window covers it all.
    void ScreenResized(int width, int height) {
        NativeWindow* screen = nullptr;
        if (auto found = windows_.find(screenOwner_); found != windows_.end()) {
            screen = found->second.get();
        } else if (ownedScreen_) {
            screen = ownedScreen_.get();
        }
        if (screen == nullptr) {
            return;
        }
        screen->resize(0, 0, width, height);
        if (WindowRecord* record = FindWindowRecord(screenOwner_)) {
            record->width = width;
            record->height = height;
        }
        XRaiseWindow(fl_display, screenXid_);
        XFlush(fl_display);
    }

    void LetGoOfScreen(HWND window) {
        if (window != screenOwner_ || screenOwner_ == 0) {
            return;
        }
        screenOwner_ = 0;
        screenXid_ = 0;
        guests_.Stop();
        XUngrabKeyboard(fl_display, CurrentTime);
        XUngrabPointer(fl_display, CurrentTime);
        XFlush(fl_display);
    }

    void ApplyCursor(HWND window, NativeWindow& native) {
        WindowRecord* record = FindWindowRecord(window);
        bool hidden = cursorCount_ < 0 || record == nullptr || record->windowClass.cursor == 0;
        native.cursor(hidden ? FL_CURSOR_NONE : FL_CURSOR_DEFAULT);
    }

    static void InputCallback(int fd, void*) { InputReady(fd); }

    void SyncWatchedInputs() {
        if (syncedVersion_ == WatchedInputsVersion()) {
            return;
        }
        for (int fd : added_) {
            Fl::remove_fd(fd);
        }
        added_.clear();
        for (const auto& [fd, callback] : WatchedInputs()) {
            Fl::add_fd(fd, FL_READ, InputCallback);
            added_.insert(fd);
        }
        syncedVersion_ = WatchedInputsVersion();
    }

    std::map<HWND, std::unique_ptr<NativeWindow>> windows_;
    std::unique_ptr<NativeWindow> ownedScreen_; // made by OwnScreen, until a window takes it
    HWND screenOwner_ = 0;                      // the window that holds the grabs
    Window screenXid_ = 0;                      // its X window, kept above every other
    bool raiserInstalled_ = false;
    ScreenGuests guests_; // the windows of what the saver started, shown in the screen's window
    PointerMotion pointer_;
    int cursorCount_ = 0;
    std::set<int> added_;
    unsigned syncedVersion_ = ~0u;
};

} // namespace

Backend* FltkBackend() {
    static std::unique_ptr<Fltk> backend;
    static bool tried = false;
    if (!tried) {
        tried = true;
        // Open the display ourselves first: FLTK ends the process when it cannot.
        Display* display = XOpenDisplay(nullptr);
        if (display != nullptr) {
            fl_open_display(display);
            backend = std::make_unique<Fltk>();
        }
    }
    return backend.get();
}

} // namespace win16
