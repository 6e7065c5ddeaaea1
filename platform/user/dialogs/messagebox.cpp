// MessageBox: every box is recorded for tests; with a display it is a real modal window, without
// one it answers at once with its first button.
#include "user/backend.h"
#include "user/dialogs/dialog_hooks.h"
#include "user/user.h"
#include "user/window/event_wait.h"

namespace win16 {

namespace {
std::vector<ShownMessageBox>& Shown() {
    static std::vector<ShownMessageBox> shown;
    return shown;
}
} // namespace

const std::vector<ShownMessageBox>& ShownMessageBoxes() {
    return Shown();
}
void ClearShownMessageBoxes() {
    Shown().clear();
}

} // namespace win16

extern "C" int MessageBox(HWND owner, const char* text, const char* caption, UINT type) {
    using namespace win16;
    Shown().push_back(ShownMessageBox{owner, text != nullptr ? text : "",
                                      caption != nullptr ? caption : "", type});
    return CurrentBackend().ShowMessageBox(owner, text != nullptr ? text : "",
                                           caption != nullptr ? caption : "", type);
}
