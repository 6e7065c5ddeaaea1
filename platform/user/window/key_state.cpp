// GetKeyState: the keys held down when the latest key press became a message.
#include "user/window/key_state.h"
#include "user/user.h"

#include <array>

namespace win16 {
namespace {

std::array<bool, 256> held{};

} // namespace

void SetKeyHeld(WPARAM virtualKey, bool down) {
    if (virtualKey < held.size()) {
        held[virtualKey] = down;
    }
}

} // namespace win16

extern "C" int GetKeyState(int virtualKey) {
    // The high-order bit of a 16-bit result says "held", so a held key reads as negative.
    constexpr int Held = -0x8000;
    bool down = virtualKey >= 0 && static_cast<std::size_t>(virtualKey) < win16::held.size() &&
                win16::held[static_cast<std::size_t>(virtualKey)];
    return down ? Held : 0;
}
