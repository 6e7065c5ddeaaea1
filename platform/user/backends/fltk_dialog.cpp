// The FLTK view of a dialog: one FLTK window laid out from the template's dialog units, with a
// widget for each control. The controls' state is the truth; the view redraws a widget when its
// control's state changes, and turns what the user does into the controls' input messages,
// posted to them so that the modal loop delivers them.
#include "user/backends/fltk_dialog.h"
#include "user/backends/modal_frame.h"
#include "user/backends/path_ellipsis.h"
#include "user/dialogs/controls.h"
#include "user/virtual_keys.h"
#include "user/window/key_state.h"
#include "user/window/window_table.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Menu_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace win16 {
namespace {

struct ViewFont {
    Fl_Font face;
    int size;
};

// 8-point Helv and the system font of a VGA screen, in pixels.
ViewFont FontOf(const DialogTemplate& dialogTemplate) {
    return dialogTemplate.faceName != nullptr ? ViewFont{FL_HELVETICA, 11}
                                              : ViewFont{FL_HELVETICA_BOLD, 12};
}

// Windows' base units: the average width of the letters and the height of the font.
BaseUnits MeasureUnits(ViewFont font) {
    fl_font(font.face, font.size);
    const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    int width = static_cast<int>(fl_width(letters) / 52 + 0.5);
    return BaseUnits{width > 0 ? width : 6, fl_height() > 0 ? fl_height() : 13};
}

// Text shown as it stands: FLTK reads '&' as a mnemonic and '@' as a symbol, doubled they are
// themselves. Buttons keep their one mnemonic, as Windows shows "&OK" as OK with O underlined.
std::string Plain(const std::string& text) {
    std::string plain;
    for (char c : text) {
        if (c == '&' || c == '@') {
            plain += c;
        }
        plain += c;
    }
    return plain;
}

std::string WithMnemonic(const std::string& text) {
    std::string label;
    for (char c : text) {
        if (c == '@') {
            label += c;
        }
        label += c;
    }
    return label;
}

void PostInput(HWND control, UINT message, WPARAM wParam = 0) {
    PostMessage(control, message, wParam, 0);
}

// A radio button whose text may stand on the left of its circle.
class RadioWidget final : public Fl_Button {
  public:
    RadioWidget(int x, int y, int w, int h, bool textLeft)
        : Fl_Button(x, y, w, h), textLeft_(textLeft) {
        box(FL_NO_BOX);
    }
    void draw() override {
        draw_box(FL_FLAT_BOX, color());
        int d = std::min(h(), 12);
        int cx = textLeft_ ? x() + w() - d - 1 : x() + 1;
        int cy = y() + (h() - d) / 2;
        fl_color(active_r() ? FL_WHITE : FL_BACKGROUND_COLOR);
        fl_pie(cx, cy, d, d, 0, 360);
        fl_color(active_r() ? FL_BLACK : FL_INACTIVE_COLOR);
        fl_arc(cx, cy, d, d, 0, 360);
        if (value()) {
            fl_pie(cx + 3, cy + 3, d - 6, d - 6, 0, 360);
        }
        int tx = textLeft_ ? x() : x() + d + 4;
        int tw = w() - d - 4;
        draw_label(tx, y(), tw, h(), FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
        if (Fl::focus() == this) {
            draw_focus(FL_FLAT_BOX, tx, y(), tw, h());
        }
    }

  private:
    bool textLeft_;
};

// A list box: a click picks, a double click also says so.
class ListWidget final : public Fl_Hold_Browser {
  public:
    ListWidget(int x, int y, int w, int h, HWND control)
        : Fl_Hold_Browser(x, y, w, h), control_(control) {}
    int handle(int event) override {
        int handled = Fl_Hold_Browser::handle(event);
        if (event == FL_PUSH && Fl::event_clicks() > 0 && value() > 0) {
            PostInput(control_, CTL_DBLCLK, static_cast<WPARAM>(value() - 1));
        }
        return handled;
    }

  private:
    HWND control_;
};

// A static text drawn from its control's left edge, as Windows draws one. An Fl_Box insets a
// left-aligned label by 3 pixels, which set it out of line with the edit field and drop-down
// list below it that share its x in the template.
class StaticText final : public Fl_Box {
  public:
    StaticText(int x, int y, int w, int h) : Fl_Box(x, y, w, h) {}
    void draw() override {
        draw_box();
        draw_label(x(), y(), w(), h(), align());
    }
};

// The next item after `from`, round the end, whose text begins with the letter in either case.
std::optional<int> NextItemStartingWith(const std::vector<std::string>& texts, char letter,
                                        int from) {
    int count = static_cast<int>(texts.size());
    int lower = std::tolower(static_cast<unsigned char>(letter));
    for (int step = 1; step <= count; ++step) {
        int index = ((from < 0 ? -1 : from) + step) % count;
        const std::string& text = texts[static_cast<std::size_t>(index)];
        if (!text.empty() && std::tolower(static_cast<unsigned char>(text[0])) == lower) {
            return index;
        }
    }
    return std::nullopt;
}

// The open list of a drop-down: a borderless window with a list of every item and a scroll bar
// when they do not all fit, which the wheel scrolls too. The pointer lights the item under it, a
// click or Enter picks the lit one, Escape or a click elsewhere picks none, and a typed letter
// lights the next item that begins with it, as a desktop's own lists do.
class DropDownList final : public Fl_Double_Window {
  public:
    // Below the closed box (left, boxTop to boxBottom, on the screen) when it fits there, else
    // above it when there is more room above; at most `lines` whole lines, fewer where the screen
    // has no room.
    DropDownList(int left, int boxTop, int boxBottom, int width, int lines,
                 const std::vector<std::string>& texts, int current, Fl_Font font, int size)
        : Fl_Double_Window(left, boxBottom, width, 1), list_(0, 0, width, 1), texts_(texts) {
        end();
        set_override(); // out of the window manager's hands, as a menu is
        set_modal();
        list_.textfont(font);
        list_.textsize(size);
        list_.box(FL_BORDER_BOX);
        for (const std::string& text : texts) {
            list_.add(("@." + text).c_str()); // "@." : the rest of the line as it stands
        }
        int sx = 0, sy = 0, sw = 0, sh = 0;
        Fl::screen_work_area(sx, sy, sw, sh, left, boxBottom);
        int line = list_.LineHeight();
        int frame = 2 * Fl::box_dy(list_.box());
        int wanted = std::min<int>(static_cast<int>(texts.size()), lines) * line + frame;
        int roomBelow = sy + sh - boxBottom;
        int roomAbove = boxTop - sy;
        bool upward = wanted > roomBelow && roomAbove > roomBelow;
        int height = std::min(wanted, upward ? roomAbove : roomBelow);
        height = std::max(line + frame, (height - frame) / line * line + frame); // whole lines
        int x = std::max(sx, std::min(left, sx + sw - width));
        resize(x, upward ? boxTop - height : boxBottom, width, height);
        list_.resize(0, 0, width, height);
        int shown = std::max(1, (height - frame) / line);
        page_ = std::max(1, shown - 1);
        Light(current >= 0 ? current : 0);
        // The current item in view, as near the top as the list lets it be.
        int count = static_cast<int>(texts.size());
        list_.topline(std::max(1, std::min(current + 1, count - shown + 1)));
    }

    // The index of the item picked, or nullopt when the list was closed without a pick.
    std::optional<int> Run() {
        show();
        Fl::grab(this);
        while (!done_ && shown()) {
            Fl::wait();
        }
        Fl::grab(nullptr);
        hide();
        return picked_;
    }

    int handle(int event) override {
        switch (event) {
        case FL_PUSH:
            if (!Inside()) {
                Close(std::nullopt);
                return 1;
            }
            break;
        case FL_MOVE:
        case FL_DRAG:
            if (Inside() && !OnScrollBar()) {
                if (int line = LineUnderPointer(); line > 0) {
                    Light(line - 1);
                }
            }
            break;
        case FL_RELEASE:
            if (Inside() && !OnScrollBar() && pressedOnItem_) {
                if (int line = LineUnderPointer(); line > 0) {
                    Close(line - 1);
                    return 1;
                }
            }
            break;
        case FL_MOUSEWHEEL:
            // Three lines a notch, as desktops scroll lists.
            list_.topline(std::max(1, list_.topline() + 3 * Fl::event_dy()));
            return 1;
        case FL_KEYBOARD:
        case FL_SHORTCUT:
            return Key();
        default:
            break;
        }
        if (event == FL_PUSH) {
            pressedOnItem_ = !OnScrollBar();
        }
        return Fl_Double_Window::handle(event);
    }

  private:
    class List final : public Fl_Hold_Browser {
      public:
        List(int x, int y, int w, int h) : Fl_Hold_Browser(x, y, w, h) {}
        // The line under a point of the window, 0 for none.
        int LineAt(int y) {
            void* item = find_item(y);
            return item != nullptr ? lineno(item) : 0;
        }
        int LineHeight() {
            void* first = item_first();
            return first != nullptr ? item_height(first) : textsize() + 2;
        }
    };

    bool Inside() const {
        return Fl::event_x() >= 0 && Fl::event_x() < w() && Fl::event_y() >= 0 &&
               Fl::event_y() < h();
    }
    bool OnScrollBar() {
        const Fl_Scrollbar& bar = list_.scrollbar;
        return bar.visible() && Fl::event_x() >= bar.x();
    }
    int LineUnderPointer() { return list_.LineAt(Fl::event_y()); }

    void Light(int index) {
        if (index < 0 || index >= list_.size()) {
            return;
        }
        list_.value(index + 1);
        list_.make_visible(index + 1);
    }

    int Lit() const { return list_.value() > 0 ? list_.value() - 1 : 0; }

    int Key() {
        int key = Fl::event_key();
        int last = list_.size() - 1;
        int page = page_;
        switch (key) {
        case FL_Escape:
            Close(std::nullopt);
            return 1;
        case FL_Enter:
        case FL_KP_Enter:
        case ' ':
            Close(Lit());
            return 1;
        case FL_Up:
            Light(std::max(0, Lit() - 1));
            return 1;
        case FL_Down:
            Light(std::min(last, Lit() + 1));
            return 1;
        case FL_Page_Up:
            Light(std::max(0, Lit() - page));
            return 1;
        case FL_Page_Down:
            Light(std::min(last, Lit() + page));
            return 1;
        case FL_Home:
            Light(0);
            return 1;
        case FL_End:
            Light(last);
            return 1;
        case FL_Tab:
            Close(std::nullopt);
            return 1;
        default:
            break;
        }
        const char* text = Fl::event_text();
        if (text != nullptr && text[0] != '\0' && text[1] == '\0' &&
            (Fl::event_state() & (FL_CTRL | FL_ALT | FL_META)) == 0) {
            if (std::optional<int> next = NextStartingWith(text[0], Lit()); next) {
                Light(*next);
            }
            return 1;
        }
        return 1; // the list holds the keyboard while it is open
    }

    std::optional<int> NextStartingWith(char letter, int from) {
        return NextItemStartingWith(texts_, letter, from);
    }

    void Close(std::optional<int> picked) {
        picked_ = picked;
        done_ = true;
    }

    List list_;
    const std::vector<std::string>& texts_;
    int page_ = 1; // lines a Page Down moves: one short of those shown
    std::optional<int> picked_;
    bool done_ = false;
    bool pressedOnItem_ = false;
};

// A drop-down list that opens below its closed box, as Windows opens one, with the current item
// lit and in view. It shows at most MostLines lines, fewer where the screen has no room; past
// that it scrolls. A letter typed on the closed box picks the next item that begins with it.
class DropDownWidget final : public Fl_Choice {
  public:
    DropDownWidget(int x, int y, int w, int h) : Fl_Choice(x, y, w, h) {}

    // The items as the control holds them; the menu's labels are escaped for FLTK.
    void SetTexts(const std::vector<std::string>& texts) { texts_ = texts; }

    int handle(int event) override {
        bool opens = event == FL_PUSH ||
                     (event == FL_KEYBOARD &&
                      (Fl::event_key() == ' ' ||
                       (Fl::event_key() == FL_Down && (Fl::event_state() & FL_ALT) != 0) ||
                       Fl::event_key() == FL_F + 4) &&
                      (Fl::event_state() & (FL_SHIFT | FL_CTRL | FL_META)) == 0);
        if (!active_r()) {
            return Fl_Choice::handle(event);
        }
        if (event == FL_KEYBOARD && !opens && JumpToLetter()) {
            return 1;
        }
        if (!opens || Items() == 0) {
            return Fl_Choice::handle(event);
        }
        if (Fl::visible_focus()) {
            Fl::focus(this);
        }
        Open();
        return 1;
    }

  private:
    static constexpr int MostLines = 12; // lines shown at once; more scroll

    std::vector<std::string> texts_;

    int Items() const { return static_cast<int>(texts_.size()); }

    void Open() {
        Fl_Window* top = window();
        int left = (top != nullptr ? top->x_root() : 0) + x();
        int boxTop = (top != nullptr ? top->y_root() : 0) + y();
        DropDownList list(left, boxTop, boxTop + h(), w(), MostLines, texts_, value(), textfont(),
                          textsize());
        std::optional<int> picked = list.Run();
        if (picked && *picked != value()) {
            value(*picked);
            redraw();
            do_callback();
        }
    }

    // A printable letter on the closed box: the next item that begins with it.
    bool JumpToLetter() {
        const char* text = Fl::event_text();
        if (text == nullptr || text[0] == '\0' || text[1] != '\0' ||
            !std::isgraph(static_cast<unsigned char>(text[0])) ||
            (Fl::event_state() & (FL_CTRL | FL_ALT | FL_META)) != 0) {
            return false;
        }
        if (std::optional<int> next = NextItemStartingWith(texts_, text[0], value());
            next && *next != value()) {
            value(*next);
            redraw();
            do_callback();
        }
        return true;
    }
};

struct ViewItem {
    HWND control = 0;
    Fl_Widget* widget = nullptr;
    ControlKind kind = ControlKind::Static;
    uint32_t version = ~0u;
    std::vector<Fl_Menu_Item> menu; // a combo box's items, with their labels below
    std::vector<std::string> menuLabels;
    std::string label;
};

class DialogView final : public Fl_Double_Window {
  public:
    DialogView(HWND dialog, int x, int y, int w, int h)
        : Fl_Double_Window(x, y, w, h), dialog_(dialog) {
        callback(
            [](Fl_Widget*, void* data) {
                // The close box and Escape: the dialog's Cancel.
                PostMessage(static_cast<DialogView*>(data)->dialog_, WM_CLOSE, 0, 0);
            },
            this);
    }
    ~DialogView() override { fltk_view::ForgetModal(*this); }

    int handle(int event) override {
        fltk_view::ShowAgainWhenIconified(*this, event);
        if ((event == FL_SHORTCUT || event == FL_KEYBOARD) &&
            (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
            PostMessage(dialog_, WM_KEYDOWN, VK_RETURN, 1); // the dialog's own key
            return 1;
        }
        // Tab moves through the dialog's own tab stops (Shift+Tab backwards), not through every
        // widget FLTK would visit.
        if (event == FL_KEYBOARD && Fl::event_key() == FL_Tab &&
            (Fl::event_state() & (FL_CTRL | FL_ALT)) == 0) {
            SetKeyHeld(VK_SHIFT, (Fl::event_state() & FL_SHIFT) != 0);
            PostMessage(dialog_, WM_KEYDOWN, VK_TAB, 1);
            return 1;
        }
        return Fl_Double_Window::handle(event);
    }

    HWND dialog_;
    std::vector<ViewItem> items;
    std::string caption;
    Fl_Widget* lastViewFocus = nullptr;
};

std::unordered_map<HWND, std::unique_ptr<DialogView>>& Views() {
    static std::unordered_map<HWND, std::unique_ptr<DialogView>> views;
    return views;
}

void EditChanged(Fl_Widget*, void* data) {
    PostInput(static_cast<HWND>(reinterpret_cast<uintptr_t>(data)), CTL_VIEWEDIT);
}

void ButtonPressed(Fl_Widget* widget, void* data) {
    HWND control = static_cast<HWND>(reinterpret_cast<uintptr_t>(data));
    // The control decides what the click changes; the widget shows it at the next sync.
    if (const ControlState* state = FindControl(control)) {
        static_cast<Fl_Button*>(widget)->value(state->check == BST_CHECKED);
    }
    PostInput(control, CTL_CLICK);
}

void ListPicked(Fl_Widget* widget, void* data) {
    auto* list = static_cast<Fl_Hold_Browser*>(widget);
    if (list->value() > 0 && Fl::event_clicks() == 0) {
        PostInput(static_cast<HWND>(reinterpret_cast<uintptr_t>(data)), CTL_SELECT,
                  static_cast<WPARAM>(list->value() - 1));
    }
}

void ChoicePicked(Fl_Widget* widget, void* data) {
    auto* choice = static_cast<Fl_Choice*>(widget);
    if (choice->value() >= 0) {
        PostInput(static_cast<HWND>(reinterpret_cast<uintptr_t>(data)), CTL_SELECT,
                  static_cast<WPARAM>(choice->value()));
    }
}

void* ControlData(HWND control) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(control));
}

// A widget that shows its own text (not its label) in the dialog's font and reports to control.
template <class Widget>
Widget* WithText(Widget* widget, Fl_Callback* callback, HWND control, ViewFont font) {
    widget->callback(callback, ControlData(control));
    widget->textfont(font.face);
    widget->textsize(font.size);
    return widget;
}

Fl_Widget* MakeWidget(ViewItem& item, const ControlState& state, int x, int y, int w, int h,
                      ViewFont font) {
    Fl_Widget* widget = nullptr;
    switch (state.kind) {
    case ControlKind::Static:
        if ((state.style & SS_TYPEMASK) == SS_BLACKFRAME) {
            auto* frame = new Fl_Box(FL_BORDER_FRAME, x, y, w, h, nullptr);
            frame->color(FL_BLACK);
            widget = frame;
        } else {
            auto* text = new StaticText(x, y, w, h);
            text->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
            widget = text;
        }
        break;
    case ControlKind::Edit:
        widget = WithText(new Fl_Input(x, y, w, h), EditChanged, item.control, font);
        widget->when(FL_WHEN_CHANGED);
        break;
    case ControlKind::ListBox:
        widget = WithText(new ListWidget(x, y, w, h, item.control), ListPicked, item.control, font);
        widget->when(FL_WHEN_CHANGED);
        break;
    case ControlKind::ComboBox: {
        // A drop-down list: the closed box is one line high, the template height is the list's.
        int line = font.size + 10;
        widget = WithText(new DropDownWidget(x, y, w, std::min(h, line)), ChoicePicked,
                          item.control, font);
        break;
    }
    case ControlKind::Button: {
        DWORD type = state.style & BS_TYPEMASK;
        if (type == BS_GROUPBOX) {
            // A frame round its controls with the title on its top line; it takes no input.
            int half = font.size / 2;
            auto* frame =
                new Fl_Box(FL_ENGRAVED_FRAME, x, y + half, w, std::max(h - half, 1), nullptr);
            frame->align(FL_ALIGN_TOP_LEFT);
            widget = frame;
            break;
        }
        Fl_Button* button;
        if (type == BS_AUTORADIOBUTTON || type == BS_RADIOBUTTON) {
            button = new RadioWidget(x, y, w, h, (state.style & BS_LEFTTEXT) != 0);
        } else {
            button = new Fl_Button(x, y, w, h);
        }
        if (type == BS_DEFPUSHBUTTON) {
            button->box(FL_BORDER_BOX); // the default button's heavier frame
        }
        button->callback(ButtonPressed, ControlData(item.control));
        widget = button;
        break;
    }
    }
    widget->labelfont(font.face);
    widget->labelsize(font.size);
    return widget;
}

void Refresh(ViewItem& item, const ControlState& state) {
    switch (state.kind) {
    case ControlKind::Static:
        // Windows 3.1 paints nothing for a static type it does not know; the model keeps the text.
        item.label = (state.style & SS_TYPEMASK) > SS_LEFTNOWORDWRAP ? "" : Plain(state.text);
        // A path wider than its field keeps its end in view; the model keeps the whole text.
        fl_font(item.widget->labelfont(), item.widget->labelsize());
        item.label = fltk_view::FitPath(item.label, item.widget->w() - 6, [](const std::string& t) {
            return static_cast<int>(fl_width(t.c_str()));
        });
        item.widget->label(item.label.c_str());
        break;
    case ControlKind::Edit: {
        auto* input = static_cast<Fl_Input*>(item.widget);
        // Keys past the limit are not taken at all, as a Windows edit field refuses them.
        input->maximum_size(
            static_cast<int>(std::max<std::size_t>(state.limit, state.text.size())));
        if (state.text != input->value()) {
            int position = input->position();
            input->value(state.text.c_str());
            input->position(std::min<int>(position, static_cast<int>(state.text.size())));
        }
        break;
    }
    case ControlKind::ListBox: {
        auto* list = static_cast<Fl_Hold_Browser*>(item.widget);
        list->clear();
        for (const std::string& line : state.items) {
            list->add(("@." + line).c_str()); // "@." : the rest of the line as it stands
        }
        if (state.selection >= 0) {
            list->value(state.selection + 1);
            list->middleline(state.selection + 1);
        }
        break;
    }
    case ControlKind::ComboBox: {
        auto* choice = static_cast<Fl_Choice*>(item.widget);
        item.menuLabels.clear();
        for (const std::string& text : state.items) {
            item.menuLabels.push_back(Plain(text));
        }
        item.menu.assign(item.menuLabels.size() + 1, Fl_Menu_Item{});
        for (std::size_t i = 0; i < item.menuLabels.size(); ++i) {
            item.menu[i].text = item.menuLabels[i].c_str();
            item.menu[i].labelsize_ = choice->textsize();
            item.menu[i].labelfont_ = choice->textfont();
        }
        choice->menu(item.menu.data());
        choice->value(state.selection);
        static_cast<DropDownWidget*>(choice)->SetTexts(state.items);
        break;
    }
    case ControlKind::Button:
        item.label = WithMnemonic(state.text);
        if ((state.style & BS_TYPEMASK) == BS_GROUPBOX) {
            item.label = " " + item.label + " "; // the line stops short of the title
            item.widget->label(item.label.c_str());
            break;
        }
        item.widget->label(item.label.c_str());
        static_cast<Fl_Button*>(item.widget)->value(state.check == BST_CHECKED);
        break;
    }
}

void Sync(DialogView& view) {
    for (ViewItem& item : view.items) {
        const ControlState* state = FindControl(item.control);
        if (state == nullptr) {
            continue;
        }
        if (state->version != item.version) {
            Refresh(item, *state);
            item.version = state->version;
            item.widget->redraw();
        }
        bool visible = IsWindowVisible(item.control) != FALSE;
        if (visible != (item.widget->visible() != 0)) {
            visible ? item.widget->show() : item.widget->hide();
        }
        bool enabled = IsWindowEnabled(item.control) != FALSE;
        if (enabled != (item.widget->active() != 0)) {
            enabled ? item.widget->activate() : item.widget->deactivate();
        }
    }
    // The focus: what the user moved wins, then what the program set.
    Fl_Widget* viewFocus = Fl::focus();
    HWND modelFocus = GetFocus();
    bool userMoved = false;
    if (viewFocus != view.lastViewFocus) {
        for (ViewItem& item : view.items) {
            if (item.widget == viewFocus) {
                userMoved = true;
                if (item.control != modelFocus) {
                    SetFocus(item.control);
                    modelFocus = item.control;
                }
            }
        }
    }
    if (!userMoved && view.shown()) {
        for (ViewItem& item : view.items) {
            if (item.control == modelFocus && item.widget != viewFocus && item.widget->visible()) {
                item.widget->take_focus();
            }
        }
    }
    view.lastViewFocus = Fl::focus();
}

} // namespace

namespace fltk_view {

BaseUnits DialogUnits(const DialogTemplate& dialogTemplate) {
    return MeasureUnits(FontOf(dialogTemplate));
}

void OpenDialog(HWND dialog, const DialogState& state) {
    if (Views().count(dialog) != 0) {
        return;
    }
    const DialogTemplate& dialogTemplate = *state.dialogTemplate;
    const WindowRecord* record = FindWindowRecord(dialog);
    if (record == nullptr) {
        return;
    }
    ViewFont font = FontOf(dialogTemplate);
    // The view takes every place and size from the windows the model made, which DialogItemRect
    // laid out with this font's units, so there is one conversion from dialog units.
    int width = record->width;
    int height = record->height;

    // The template places the dialog relative to its owner's dialog, else it is centred.
    int x = (Fl::w() - width) / 2;
    int y = (Fl::h() - height) / 2;
    auto owner = Views().find(TopLevelWindow(record->parent));
    if (record->parent != 0 && owner != Views().end()) {
        x = owner->second->x() + record->x;
        y = owner->second->y() + record->y;
    }
    auto view = std::make_unique<DialogView>(dialog, x, y, width, height);
    view->caption = dialogTemplate.caption != nullptr ? dialogTemplate.caption : "";
    view->label(view->caption.c_str());
    for (HWND handle : state.controls) {
        const ControlState* control = FindControl(handle);
        const WindowRecord* place = FindWindowRecord(handle);
        if (control == nullptr || place == nullptr) {
            continue;
        }
        ViewItem item;
        item.control = handle;
        item.kind = control->kind;
        item.widget =
            MakeWidget(item, *control, place->x, place->y, place->width, place->height, font);
        view->items.push_back(std::move(item));
    }
    view->end();
    view->set_modal();
    fltk_view::FixModalSize(*view);
    DialogView& shown = *view;
    Views()[dialog] = std::move(view);
    Sync(shown);
    shown.show();
    fltk_view::OfferOnlyMoveAndClose(shown);
    Sync(shown);
    Fl::flush();
}

void SyncDialogs() {
    for (auto& [dialog, view] : Views()) {
        Sync(*view);
    }
    Fl::flush();
}

void CloseDialog(HWND dialog) {
    auto found = Views().find(dialog);
    if (found == Views().end()) {
        return;
    }
    found->second->hide();
    Views().erase(found);
    Fl::flush();
}

std::optional<std::string> EditText(HWND control) {
    for (auto& [dialog, view] : Views()) {
        for (ViewItem& item : view->items) {
            if (item.control == control && item.kind == ControlKind::Edit) {
                return std::string(static_cast<Fl_Input*>(item.widget)->value());
            }
        }
    }
    return std::nullopt;
}

} // namespace fltk_view

} // namespace win16
