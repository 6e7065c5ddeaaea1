/*
 * Turns a Linux input code into a Windows virtual key by searching two constant tables, then
 * working out the digits and function keys that lie in runs, and falling back to 0xFF. The two
 * predicates test the raw code itself, so they need no lookup first. Nothing here keeps state.
 */
#include "user/backends/wayland/evdev_keys.h"
#include "user/virtual_keys.h"

#include <linux/input-event-codes.h>

#include <array>

namespace win16 {
namespace {

constexpr WPARAM NoVirtualKey = 0xFF;

struct KeyName {
    uint32_t code;
    WPARAM virtualKey;
};

// The rows of letters as they lie on the keyboard, for the US layout's names.
constexpr std::array<KeyName, 26> Letters{{
    {KEY_A, 'A'}, {KEY_B, 'B'}, {KEY_C, 'C'}, {KEY_D, 'D'}, {KEY_E, 'E'}, {KEY_F, 'F'},
    {KEY_G, 'G'}, {KEY_H, 'H'}, {KEY_I, 'I'}, {KEY_J, 'J'}, {KEY_K, 'K'}, {KEY_L, 'L'},
    {KEY_M, 'M'}, {KEY_N, 'N'}, {KEY_O, 'O'}, {KEY_P, 'P'}, {KEY_Q, 'Q'}, {KEY_R, 'R'},
    {KEY_S, 'S'}, {KEY_T, 'T'}, {KEY_U, 'U'}, {KEY_V, 'V'}, {KEY_W, 'W'}, {KEY_X, 'X'},
    {KEY_Y, 'Y'}, {KEY_Z, 'Z'},
}};

// Left and right modifiers share one virtual key, so the side is lost. The array size must match
// the rows: a spare row would be zeroed and turn code 0 into virtual key 0 instead of 0xFF.
constexpr std::array<KeyName, 31> Others{{
    {KEY_ESC, VK_ESCAPE},
    {KEY_BACKSPACE, VK_BACK},
    {KEY_TAB, VK_TAB},
    {KEY_ENTER, VK_RETURN},
    {KEY_KPENTER, VK_RETURN},
    {KEY_SPACE, VK_SPACE},
    {KEY_LEFTSHIFT, VK_SHIFT},
    {KEY_RIGHTSHIFT, VK_SHIFT},
    {KEY_LEFTCTRL, VK_CONTROL},
    {KEY_RIGHTCTRL, VK_CONTROL},
    {KEY_LEFTALT, VK_MENU},
    {KEY_RIGHTALT, VK_MENU},
    {KEY_PAUSE, VK_PAUSE},
    {KEY_CAPSLOCK, VK_CAPITAL},
    {KEY_PAGEUP, VK_PRIOR},
    {KEY_PAGEDOWN, VK_NEXT},
    {KEY_END, VK_END},
    {KEY_HOME, VK_HOME},
    {KEY_LEFT, VK_LEFT},
    {KEY_UP, VK_UP},
    {KEY_RIGHT, VK_RIGHT},
    {KEY_DOWN, VK_DOWN},
    {KEY_INSERT, VK_INSERT},
    {KEY_DELETE, VK_DELETE},
    {KEY_1, '1'},
    {KEY_2, '2'},
    {KEY_3, '3'},
    {KEY_4, '4'},
    {KEY_5, '5'},
    {KEY_6, '6'},
    {KEY_0, '0'},
}};

} // namespace

WPARAM VirtualKeyOfInputCode(uint32_t code) {
    for (const KeyName& key : Letters) {
        if (key.code == code) {
            return key.virtualKey;
        }
    }
    for (const KeyName& key : Others) {
        if (key.code == code) {
            return key.virtualKey;
        }
    }
    if (code >= KEY_7 && code <= KEY_9) {
        // KEY_8 is one past KEY_7, giving '7' + 1 = '8'. KEY_0 follows KEY_9, so '0' needs its
        // table row.
        return '7' + (code - KEY_7);
    }
    // F1 to F10 lie in one run, F11 and F12 elsewhere.
    if (code >= KEY_F1 && code <= KEY_F10) {
        return VK_F1 + (code - KEY_F1);
    }
    if (code == KEY_F11 || code == KEY_F12) {
        // KEY_F11 gives VK_F10 + 1, KEY_F12 VK_F10 + 2.
        return VK_F10 + 1 + (code - KEY_F11);
    }
    // Punctuation and keypad digits, among others, end here.
    return NoVirtualKey;
}

bool IsAltInputCode(uint32_t code) {
    return code == KEY_LEFTALT || code == KEY_RIGHTALT;
}

bool IsF10InputCode(uint32_t code) {
    return code == KEY_F10;
}

} // namespace win16
