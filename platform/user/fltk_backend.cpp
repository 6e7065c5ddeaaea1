// The backend with a display: each shown top-level window gets a borderless FLTK window painted
// with its class brush, and the window's key, mouse and activation events become messages
// posted to it. Everything runs on the program's thread inside WaitForEvents.
#include "user/backend.h"
#include "user/event_wait.h"
#include "user/fltk_dialog.h"
#include "user/fltk_fullscreen.h"
#include "user/key_state.h"
#include "user/pointer_tracker.h"
#include "user/watched_inputs.h"
#include "user/window_table.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cctype>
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

class NativeWindow final : public Fl_Window {
  public:
    NativeWindow(HWND window, int x, int y, int width, int height, PointerTracker& pointer)
        : Fl_Window(x, y, width, height), window_(window), pointer_(pointer) {
        callback(
            [](Fl_Widget*, void* data) {
                // The window manager's close button: ask the program, as Windows does.
                PostMessage(static_cast<NativeWindow*>(data)->window_, WM_CLOSE, 0, 0);
            },
            this);
    }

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
            PostMessage(window_, WM_ACTIVATEAPP, FALSE, 0);
            return 1;
        case FL_ENTER:
        case FL_MOVE:
        case FL_DRAG:
            if (pointer_.Moved(Fl::event_x_root(), Fl::event_y_root())) {
                PostMessage(window_, WM_MOUSEMOVE, 0, ClientPoint());
            }
            return 1;
        case FL_LEAVE:
            return 1;
        case FL_PUSH:
        case FL_RELEASE:
            PostButton(event == FL_PUSH);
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
    LPARAM ClientPoint() const {
        return MAKELPARAM(static_cast<WORD>(Fl::event_x()), static_cast<WORD>(Fl::event_y()));
    }

    void PostButton(bool down) {
        UINT message;
        switch (Fl::event_button()) {
        case FL_RIGHT_MOUSE:
            message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
            break;
        case FL_MIDDLE_MOUSE:
            message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
            break;
        default:
            message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
            break;
        }
        PostMessage(window_, message, 0, ClientPoint());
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
        PostMessage(window_, message, virtualKey, lParam);
    }

    HWND window_;
    PointerTracker& pointer_;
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
            bool fullScreen = record->x == 0 && record->y == 0 && record->width >= ScreenWidth() &&
                              record->height >= ScreenHeight();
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
            found->second->hide();
        }
        Fl::flush();
    }

    void WindowDestroyed(HWND window) override {
        auto found = windows_.find(window);
        if (found == windows_.end()) {
            return;
        }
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

    void CursorCountChanged(int count) override {
        cursorCount_ = count;
        for (auto& [window, native] : windows_) {
            ApplyCursor(window, *native);
        }
    }

    void Wait(uint64_t timeoutMicroseconds) override {
        SyncWatchedInputs();
        if (timeoutMicroseconds == WaitForever) {
            Fl::wait(1e6);
        } else {
            Fl::wait(static_cast<double>(timeoutMicroseconds) / 1e6);
        }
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
    PointerTracker pointer_;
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
