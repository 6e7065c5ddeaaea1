// The message box on the display: the icon, the text and an OK button in a modal window, which
// keeps the dialog beneath it from taking input until it is answered.
#include "user/backends/fltk_dialog.h"
#include "user/backends/modal_frame.h"
#include "user/user.h"
#include "user/window/event_wait.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <string>

namespace win16 {

bool QuitMessagePosted(); // message_queue.cpp

namespace {

constexpr UINT MB_ICONMASK = 0x00F0;
constexpr int Margin = 16;
constexpr int IconSize = 32;
constexpr int TextSize = 12;

// A yellow triangle with an exclamation mark, the sign of a warning.
class ExclamationIcon final : public Fl_Box {
  public:
    ExclamationIcon(int x, int y) : Fl_Box(x, y, IconSize, IconSize) {}
    void draw() override {
        fl_color(fl_rgb_color(255, 204, 0));
        fl_polygon(x() + IconSize / 2, y(), x(), y() + IconSize - 2, x() + IconSize - 1,
                   y() + IconSize - 2);
        fl_color(FL_BLACK);
        fl_loop(x() + IconSize / 2, y(), x(), y() + IconSize - 2, x() + IconSize - 1,
                y() + IconSize - 2);
        fl_font(FL_HELVETICA_BOLD, 20);
        fl_draw("!", x(), y() + 6, IconSize, IconSize - 8, FL_ALIGN_CENTER);
    }
};

// The box's window: shown again when a window manager iconifies it, as it is modal.
class BoxWindow final : public Fl_Window {
  public:
    BoxWindow(int x, int y, int w, int h) : Fl_Window(x, y, w, h) {}
    ~BoxWindow() override { fltk_view::ForgetModal(*this); }
    int handle(int event) override {
        fltk_view::ShowAgainWhenIconified(*this, event);
        return Fl_Window::handle(event);
    }
};

std::string PlainLabel(const char* text) {
    std::string plain;
    for (const char* c = text; *c; ++c) {
        if (*c == '&' || *c == '@') {
            plain += *c; // doubled: FLTK shows one of them as it stands
        }
        plain += *c;
    }
    return plain;
}

} // namespace

namespace fltk_view {

int ShowMessageBox(HWND, const char* text, const char* caption, UINT type) {
    std::string label = PlainLabel(text);
    fl_font(FL_HELVETICA, TextSize);
    int textWidth = 0, textHeight = 0;
    fl_measure(label.c_str(), textWidth, textHeight, 0);
    // Windows wraps a long text at blanks rather than making a box wider than the screen.
    const int widest = std::max(Fl::w() * 5 / 8 - 2 * Margin - IconSize, 240);
    bool wrapped = textWidth > widest;
    if (wrapped) {
        textWidth = widest;
        textHeight = 0;
        fl_measure(label.c_str(), textWidth, textHeight, 0);
    }
    bool icon = (type & MB_ICONMASK) != 0;
    int textLeft = Margin + (icon ? IconSize + Margin : 0);
    int width = std::max(textLeft + textWidth + Margin, 200);
    int height = Margin + std::max(textHeight, icon ? IconSize : 0) + Margin + 26 + Margin;

    BoxWindow box((Fl::w() - width) / 2, (Fl::h() - height) / 2, width, height);
    // A box without a caption is titled "Error", as Windows titles one whose caption is NULL;
    // an empty title would leave the window manager's bar blank or showing the program's name.
    box.copy_label(caption != nullptr && *caption != '\0' ? caption : "Error");
    if (icon) {
        new ExclamationIcon(Margin, Margin);
    }
    auto* message = new Fl_Box(textLeft, Margin, textWidth, std::max(textHeight, IconSize));
    message->copy_label(label.c_str());
    message->labelsize(TextSize);
    message->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | (wrapped ? FL_ALIGN_WRAP : 0));
    auto* ok = new Fl_Button((width - 70) / 2, height - Margin - 26, 70, 26, "OK");
    ok->shortcut(FL_Enter);
    bool answered = false;
    ok->callback([](Fl_Widget*, void* data) { *static_cast<bool*>(data) = true; }, &answered);
    box.callback([](Fl_Widget*, void* data) { *static_cast<bool*>(data) = true; }, &answered);
    box.end();
    box.set_modal();
    FixModalSize(box);
    box.show();
    OfferOnlyMoveAndClose(box);
    ok->take_focus();
    // A quit (a stop signal, say) takes the box down unanswered; the quit stays for the loop.
    while (!answered && box.shown() && !QuitMessagePosted()) {
        WaitForEvents(WaitForever);
    }
    box.hide();
    Fl::flush();
    return answered || !QuitMessagePosted() ? IDOK : 0;
}

} // namespace fltk_view

} // namespace win16
