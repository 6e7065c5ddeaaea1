// The input of one Wayland seat (its keyboard and its pointer, whichever devices feed them) on
// the saver's own surfaces, turned from protocol events into plain calls on SeatEvents. What
// becomes of them (the messages, the rule for a real movement) is the backend's.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <set>

namespace win16 {

class SeatEvents {
  public:
    virtual ~SeatEvents() = default;
    // Whether a surface is one of the saver's; input on other surfaces is not for it.
    virtual bool IsOurs(wl_surface* surface) = 0;
    // The pointer is at (x, y) on a surface of ours, in the surface's own units.
    virtual void PointerAt(wl_surface* surface, double x, double y) = 0;
    virtual void KeyChanged(uint32_t code, bool pressed) = 0;
    virtual void ButtonChanged(uint32_t button, bool pressed) = 0;
    virtual void WheelTurned() = 0;
    // The last key held on the saver's surfaces came up (or the keyboard left them).
    virtual void KeysReleased() = 0;
};

class SeatInput {
  public:
    SeatInput(uint32_t registryName, wl_seat* seat, SeatEvents& events);
    ~SeatInput();
    SeatInput(const SeatInput&) = delete;
    SeatInput& operator=(const SeatInput&) = delete;

    uint32_t RegistryName() const { return registryName_; }
    wl_seat* Seat() const { return seat_; }
    // Keys that went down on the saver's surfaces (or were down when the keyboard came to
    // them) and have not come up yet.
    bool KeysHeld() const { return !held_.empty(); }

  private:
    static const wl_seat_listener SeatListener;
    static const wl_keyboard_listener KeyboardListener;
    static const wl_pointer_listener PointerListener;

    static void Capabilities(void* data, wl_seat*, uint32_t capabilities);
    static void Name(void*, wl_seat*, const char*) {}
    static void Keymap(void*, wl_keyboard*, uint32_t, int fd, uint32_t);
    static void KeyboardEnter(void* data, wl_keyboard*, uint32_t, wl_surface* surface,
                              wl_array* keys);
    static void KeyboardLeave(void* data, wl_keyboard*, uint32_t, wl_surface* surface);
    static void Key(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state);
    static void Modifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
    static void RepeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}
    static void PointerEnter(void* data, wl_pointer*, uint32_t serial, wl_surface* surface,
                             wl_fixed_t x, wl_fixed_t y);
    static void PointerLeave(void* data, wl_pointer*, uint32_t, wl_surface*);
    static void Motion(void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y);
    static void Button(void* data, wl_pointer*, uint32_t, uint32_t, uint32_t button,
                       uint32_t state);
    static void Axis(void* data, wl_pointer*, uint32_t, uint32_t, wl_fixed_t value);
    static void Frame(void*, wl_pointer*) {}
    static void AxisSource(void*, wl_pointer*, uint32_t) {}
    static void AxisStop(void*, wl_pointer*, uint32_t, uint32_t) {}
    static void AxisDiscrete(void* data, wl_pointer*, uint32_t, int32_t steps);

    void Released(uint32_t key);

    uint32_t registryName_;
    wl_seat* seat_;
    SeatEvents& events_;
    wl_keyboard* keyboard_ = nullptr;
    wl_pointer* pointer_ = nullptr;
    wl_surface* pointerSurface_ = nullptr; // the surface of ours the pointer is over, if any
    bool keyboardOnOurs_ = false;
    std::set<uint32_t> held_;
};

} // namespace win16
