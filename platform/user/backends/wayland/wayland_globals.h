// What a Wayland compositor offers that the saver's screen is made of: the globals bound from
// its registry (nullptr where it offers no such thing), and its outputs.
#pragma once

#include "keyboard-shortcuts-inhibit-unstable-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "wlr-input-inhibitor-unstable-v1-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "wlr-output-power-management-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <wayland-client.h>

#include <cstdint>

namespace win16 {

struct WaylandGlobals {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    wp_viewporter* viewporter = nullptr;
    // The wlroots family's (sway, KWin, ...): surfaces above every window, and all input held.
    zwlr_layer_shell_v1* layerShell = nullptr;
    zwlr_input_inhibit_manager_v1* inputInhibitor = nullptr;
    // Also the wlroots family's: whether each output is powered (sway's `output * dpms off`).
    zwlr_output_power_manager_v1* powerManager = nullptr;
    // Everyone's: windows, and the compositor's own shortcuts held off for one of them.
    xdg_wm_base* windowManager = nullptr;
    zwp_keyboard_shortcuts_inhibit_manager_v1* shortcutsInhibitor = nullptr;
};

struct WaylandOutput {
    uint32_t registryName = 0;
    wl_output* output = nullptr;
    // Its place and size in the compositor's layout of outputs.
    int x = 0, y = 0;
    int width = 0, height = 0;
    bool ready = false; // its description is complete
    // As the compositor describes it: the mode in the output's own pixels, how many of them
    // make a unit of the layout, and whether it is turned a quarter.
    int modeWidth = 0, modeHeight = 0;
    int refreshMillihertz = 0; // 0: not told
    int scale = 1;
    bool sideways = false;
    // Its power as the compositor tells it (nullptr: it tells nothing, and the output counts as
    // on).
    zwlr_output_power_v1* power = nullptr;
    bool poweredOff = false;
};

} // namespace win16
