// Inside the USER layer: the host behind the windows, the seam between USER's windows and
// dialogs above and the backends below it. The FLTK backend gives top-level windows a real X11
// window and turns its input into messages; the hosted one shows them in another program's
// window; the headless backend has no display, and tests post the input messages themselves.
// They are peers behind this one interface, which holds only what a backend needs, so that it
// includes nothing of the windows, the dialogs or the backends themselves.
#pragma once

#include "k3/picture_feed.h"
#include "user/dialog_units.h"
#include "user/host_window_id.h"
#include "user/resources.h"
#include "user/user.h"
#include "win16types.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace win16 {

struct DialogState;
class CompanionPicture;

// Hosted: windows of other programs only (a saver framework's), through Xlib alone, since FLTK
// makes a hidden window of its own on every display it opens. Wayland: the saver's own screen on
// a Wayland session, a surface of ours on every output; it shows no other window.
enum class BackendKind { Headless, Fltk, Hosted, Wayland };

struct PixelSize {
    int width = 0, height = 0;
};

class Backend {
  public:
    virtual ~Backend() = default;
    virtual BackendKind Kind() const = 0;
    // A top-level window became visible or hidden, or is about to be destroyed.
    virtual void WindowShown(HWND window) = 0;
    virtual void WindowHidden(HWND window) = 0;
    virtual void WindowDestroyed(HWND window) = 0;
    virtual void WindowInvalidated(HWND window) = 0;
    // The keyboard focus moved to window (0: nowhere).
    virtual void FocusChanged(HWND window) = 0;
    // The ShowCursor count changed; the cursor shows while it is 0 or more.
    virtual void CursorCountChanged(int count) = 0;
    virtual void Wait(uint64_t timeoutMicroseconds) = 0;
    virtual int ScreenWidth() = 0;
    virtual int ScreenHeight() = 0;
    virtual POINT CursorPosition() = 0;
    virtual void SetCursorPosition(POINT position) = 0;
    // Windows that another program made, in the hosted backend: the display's root window, and
    // the size of a window (nullopt when there is no such window, or no display).
    virtual HostWindowId RootWindowId() { return 0; }
    // A saver in a window of its own owns the session's input while it shows. OwnScreen makes
    // its native window before the saver window exists: over every monitor, shown, and holding
    // active grabs of the keyboard and the pointer (waited for a moment while another program
    // holds them), so that no key or click reaches another program, and so that what the saver
    // starts while its window is being created (the companion) can be given that window to draw
    // in. The next full-screen top-level window shown takes it over, and lets the grabs go when
    // it is hidden or destroyed. The X window's id (0 where the screen is no X window, so a
    // companion has none to draw in), or nullopt with the reason in *why.
    virtual std::optional<HostWindowId> OwnScreen(std::string* why) {
        *why = "there is no display";
        return std::nullopt;
    }
    // After the saver window that took the owned screen is gone: keys that were down on it
    // come up there, so that what is left of a chord reaches no other program and no binding of
    // the compositor's; waits for them up to limit, then gives the input back.
    virtual void ReleaseScreen(std::chrono::milliseconds) {}
    virtual std::optional<PixelSize> HostWindowSize(HostWindowId) { return std::nullopt; }
    // A screen that is no window a companion can draw in (a Wayland compositor's surfaces, which
    // only their own client may draw on) shows the companion's picture from a picture feed
    // instead. PictureOutputs gives the size of each output's picture, in the backend's order of
    // outputs, once OwnScreen has succeeded; nullopt when the companion draws in the window that
    // OwnScreen named. From ShowPicture on, the backend copies each output's part of the picture
    // onto that output at its frame rate and tells the picture of outputs that come and go
    // (CompanionPicture::SetOutputs); ShowPicture(nullptr) before the picture goes.
    virtual std::optional<std::vector<picture_feed::Size>> PictureOutputs() { return std::nullopt; }
    virtual void ShowPicture(CompanionPicture*) {}

    // Dialogs and message boxes as the backend shows them. A backend without a display shows
    // none: a dialog then runs on its model alone, laid out in the units Windows 3.1 reports
    // on a VGA screen, and a message box answers at once with its first button.
    virtual bool ShowsDialogs() const { return false; }
    // The base units of a dialog's font as the view measures them; nullopt without a view.
    virtual std::optional<BaseUnits> DialogUnits(const DialogTemplate&) { return std::nullopt; }
    virtual void OpenDialogView(HWND, const DialogState&) {}
    virtual void SyncDialogViews() {}
    virtual void CloseDialogView(HWND) {}
    // The text that the user left in an edit field's view; nullopt without a view.
    virtual std::optional<std::string> ViewEditText(HWND) { return std::nullopt; }
    virtual int ShowMessageBox(HWND, const char*, const char*, UINT) { return IDOK; }
};

Backend& CurrentBackend();

// The layer starts headless. UseBackend(Fltk) opens the display (UseBackend(Wayland) connects to
// the compositor) and is false (staying headless) when there is none; call it before any window
// exists.
[[nodiscard]] bool UseBackend(BackendKind kind);

// A top-level window whose content someone else draws with FLTK (the dialogs) gets no native
// window of its own from the backend. Call it before the window is shown.
void SetWindowRenderedElsewhere(HWND window);

// A top-level window that shows in a window another program made (a saver framework's) instead
// of a native window of its own: the layer keeps it painted with the class brush, follows its
// size with WM_SIZE, and leaves its input, its cursor and its stacking to that program. Call it
// before the window is shown.
void SetWindowInHostWindow(HWND window, HostWindowId host);

// The names the host's window manager knows the program's windows by: the title of a window
// whose own text is empty, and the resource name of WM_CLASS, whose class is the same name with
// a capital first letter, as X programs write it. Call it before UseBackend.
void SetHostProgramNames(std::string title, std::string resourceName);
const std::string& HostProgramTitle();
const std::string& HostResourceName();

// The colour of a stock brush as 0xRRGGBB; false for any other brush.
bool StockBrushColour(HBRUSH brush, uint32_t* rgb);

// Made by the backend files.
Backend* HeadlessBackend();
Backend* FltkBackend();    // nullptr when no display can be opened
Backend* HostedBackend();  // nullptr when no display can be opened
Backend* WaylandBackend(); // nullptr when no Wayland compositor answers

} // namespace win16
