// The frame of a modal dialog as Windows draws one: a title, a system menu and a close box, and
// no minimize or maximize box, since a modal dialog is neither iconified nor enlarged.
#pragma once

class Fl_Window;

namespace win16::fltk_view {

// Before show(): a window of fixed size, which no window manager offers to maximize. After
// show(): asks the window manager, through the Motif hints most of them read, for move and close
// alone, and names the window a dialog.
void FixModalSize(Fl_Window& window);
void OfferOnlyMoveAndClose(Fl_Window& window);

// For a modal window's handle(), with each event: some window managers (openbox) offer minimize
// to every window whatever its hints, and a modal window iconified would leave its owner blocked
// with nothing on the screen to answer. So one iconified is shown again at once. Call
// ForgetModal before the window is destroyed.
void ShowAgainWhenIconified(Fl_Window& window, int event);
void ForgetModal(Fl_Window& window);

} // namespace win16::fltk_view
