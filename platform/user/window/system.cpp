// Screen metrics, the cursor, stock objects: what USER answers about the machine.
#include "user/backend.h"

namespace win16 {
namespace {
int cursorCount = 0; // the cursor shows while this is 0 or more
}

// Stock objects are small fixed handles; the brushes among them carry their colour here so that
// the backend can paint a class background.
constexpr HGDIOBJ StockObjectBase = 0x0F00;
constexpr int StockObjectCount = 17; // up to DEFAULT_PALETTE in the Windows numbering

bool StockBrushColour(HBRUSH brush, uint32_t* rgb) {
    static constexpr uint32_t Colours[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
    if (brush < StockObjectBase || brush >= StockObjectBase + 5) {
        return false;
    }
    *rgb = Colours[brush - StockObjectBase];
    return true;
}

} // namespace win16

using namespace win16;

extern "C" int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXSCREEN:
        return CurrentBackend().ScreenWidth();
    case SM_CYSCREEN:
        return CurrentBackend().ScreenHeight();
    default:
        return 0;
    }
}

extern "C" int ShowCursor(BOOL show) {
    cursorCount += show != FALSE ? 1 : -1;
    CurrentBackend().CursorCountChanged(cursorCount);
    return cursorCount;
}

extern "C" HGDIOBJ GetStockObject(int object) {
    if (object < 0 || object >= StockObjectCount) {
        return 0;
    }
    return static_cast<HGDIOBJ>(StockObjectBase + object);
}

extern "C" BOOL GetCursorPos(POINT* point) {
    if (point == nullptr) {
        return FALSE;
    }
    *point = CurrentBackend().CursorPosition();
    return TRUE;
}

extern "C" void SetCursorPos(int x, int y) {
    CurrentBackend().SetCursorPosition(POINT{static_cast<int16_t>(x), static_cast<int16_t>(y)});
}
