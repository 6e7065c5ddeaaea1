// The two dialogs as they are laid out in pixels: no control is drawn over another, whatever
// the font's base units, and the controls the model makes stand exactly where the one
// conversion from dialog units puts them (the view draws them there).
#include "resources/dialog_templates.h"
#include "setup_harness.h"
#include "user/dialogs/controls.h"
#include "user/dialogs/dialog.h"
#include "user/window/window_table.h"

using namespace setup_ids;

namespace {

std::string Describe(const DialogItemTemplate& item, const RECT& r) {
    return std::to_string(item.id) + " \"" + (item.text ? item.text : "") + "\" at " +
           std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
}

bool Intersect(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool Contains(const RECT& outer, const RECT& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

bool IsStatic(const DialogItemTemplate& item) {
    return lstrcmpi(item.className, "STATIC") == 0;
}

// What a user sees drawn: visible controls, but not a static of a type Windows 3.1 paints
// nothing for, and not the setup dialog's list of saver files, which the dialog hides.
bool Drawn(const DialogTemplate& dialog, const DialogItemTemplate& item) {
    if ((item.style & WS_VISIBLE) == 0) {
        return false;
    }
    if (IsStatic(item) && (item.style & win16::SS_TYPEMASK) > win16::SS_LEFTNOWORDWRAP) {
        return false;
    }
    return !(dialog.id == SetupDialog && item.id == SaverFiles);
}

// A frame drawn around other controls holds them; that is its purpose, not an overlap.
bool IsFrame(const DialogItemTemplate& item) {
    DWORD type = item.style & win16::SS_TYPEMASK;
    return IsStatic(item) && type >= win16::SS_BLACKFRAME && type <= 9; // black, grey, white
}

TEST(DialogLayout, NoTwoDrawnControlsOverlapAtAnyBaseUnits) {
    const win16::BaseUnits rows[] = {
        {8, 16},                                                // the system font on a VGA screen
        {6, 13},                                                // 8-point Helv on a VGA screen
        {7, 14}, {8, 15}, {7, 17}, {9, 18}, {10, 20}, {12, 25}, // fonts a display may measure
    };
    for (const win16::BaseUnits& units : rows) {
        for (std::size_t d = 0; d < ProgramDialogCount; ++d) {
            const DialogTemplate& dialog = *ProgramDialogs[d];
            SCOPED_TRACE("dialog " + std::to_string(dialog.id) + " at base units " +
                         std::to_string(units.width) + "x" + std::to_string(units.height));
            RECT client = win16::DialogRect(dialog, units);
            RECT inside{0, 0, static_cast<int16_t>(client.right - client.left),
                        static_cast<int16_t>(client.bottom - client.top)};
            for (std::size_t i = 0; i < dialog.itemCount; ++i) {
                const DialogItemTemplate& a = dialog.items[i];
                if (!Drawn(dialog, a)) {
                    continue;
                }
                RECT ra = win16::DialogItemRect(a, units);
                EXPECT_TRUE(Contains(inside, ra)) << Describe(a, ra) << " leaves the dialog";
                for (std::size_t j = i + 1; j < dialog.itemCount; ++j) {
                    const DialogItemTemplate& b = dialog.items[j];
                    if (!Drawn(dialog, b)) {
                        continue;
                    }
                    RECT rb = win16::DialogItemRect(b, units);
                    if ((IsFrame(a) && Contains(ra, rb)) || (IsFrame(b) && Contains(rb, ra))) {
                        continue;
                    }
                    EXPECT_FALSE(Intersect(ra, rb))
                        << Describe(a, ra) << " overlaps " << Describe(b, rb);
                }
            }
        }
    }
}

class DialogLayoutTest : public DialogTest {};

TEST_F(DialogLayoutTest, TheModelsControlsStandWhereTheConversionPutsThem) {
    for (UINT id : {SetupDialog, ChooserDialog}) {
        SCOPED_TRACE("dialog " + std::to_string(id));
        const DialogTemplate* dialogTemplate = win16::FindDialogTemplate(id);
        ASSERT_NE(dialogTemplate, nullptr);
        win16::BaseUnits units = win16::DialogBaseUnits(*dialogTemplate);
        Then(id, [&](HWND dialog) {
            const win16::WindowRecord* frame = win16::FindWindowRecord(dialog);
            ASSERT_NE(frame, nullptr);
            RECT expected = win16::DialogRect(*dialogTemplate, units);
            EXPECT_EQ(frame->width, expected.right - expected.left);
            EXPECT_EQ(frame->height, expected.bottom - expected.top);
            for (std::size_t i = 0; i < dialogTemplate->itemCount; ++i) {
                const DialogItemTemplate& item = dialogTemplate->items[i];
                if (item.id == -1) {
                    continue; // several statics share the id; the named ones suffice
                }
                const win16::WindowRecord* control =
                    win16::FindWindowRecord(GetDlgItem(dialog, item.id));
                ASSERT_NE(control, nullptr) << item.id;
                RECT place = win16::DialogItemRect(item, units);
                EXPECT_EQ(control->x, place.left) << item.id;
                EXPECT_EQ(control->y, place.top) << item.id;
                EXPECT_EQ(control->width, place.right - place.left) << item.id;
                EXPECT_EQ(control->height, place.bottom - place.top) << item.id;
            }
            ClickDlgItem(dialog, IDCANCEL);
        });
        if (id == SetupDialog) {
            RunSetup();
        } else {
            RunChooser();
        }
    }
}

} // namespace
