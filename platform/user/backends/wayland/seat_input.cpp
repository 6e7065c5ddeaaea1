#include "user/backends/wayland/seat_input.h"

#include <unistd.h>

namespace win16 {

const wl_seat_listener SeatInput::SeatListener{Capabilities, Name};
const wl_keyboard_listener SeatInput::KeyboardListener{Keymap, KeyboardEnter, KeyboardLeave,
                                                       Key,    Modifiers,     RepeatInfo};
const wl_pointer_listener SeatInput::PointerListener{
    .enter = PointerEnter,
    .leave = PointerLeave,
    .motion = Motion,
    .button = Button,
    .axis = Axis,
    .frame = Frame,
    .axis_source = AxisSource,
    .axis_stop = AxisStop,
    .axis_discrete = AxisDiscrete,
    .axis_value120 = nullptr, // not sent to the version bound
};

SeatInput::SeatInput(uint32_t registryName, wl_seat* seat, SeatEvents& events)
    : registryName_(registryName), seat_(seat), events_(events) {
    wl_seat_add_listener(seat_, &SeatListener, this);
}

SeatInput::~SeatInput() {
    if (keyboard_ != nullptr) {
        wl_keyboard_destroy(keyboard_);
    }
    if (pointer_ != nullptr) {
        wl_pointer_destroy(pointer_);
    }
    wl_seat_destroy(seat_);
}

void SeatInput::Capabilities(void* data, wl_seat*, uint32_t capabilities) {
    auto* self = static_cast<SeatInput*>(data);
    bool keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    bool pointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
    // A seat gains its keyboard when the first keyboard is plugged in, and loses it with the
    // last one; every device of the seat reaches us through the one wl_keyboard.
    if (keyboard && self->keyboard_ == nullptr) {
        self->keyboard_ = wl_seat_get_keyboard(self->seat_);
        wl_keyboard_add_listener(self->keyboard_, &KeyboardListener, self);
    } else if (!keyboard && self->keyboard_ != nullptr) {
        wl_keyboard_destroy(self->keyboard_);
        self->keyboard_ = nullptr;
        self->keyboardOnOurs_ = false;
        if (!self->held_.empty()) {
            self->held_.clear();
            self->events_.KeysReleased();
        }
    }
    if (pointer && self->pointer_ == nullptr) {
        self->pointer_ = wl_seat_get_pointer(self->seat_);
        wl_pointer_add_listener(self->pointer_, &PointerListener, self);
    } else if (!pointer && self->pointer_ != nullptr) {
        wl_pointer_destroy(self->pointer_);
        self->pointer_ = nullptr;
        self->pointerSurface_ = nullptr;
    }
}

void SeatInput::Keymap(void*, wl_keyboard*, uint32_t, int fd, uint32_t) {
    // Keys are told apart by their input codes; what they would type does not matter here.
    close(fd);
}

void SeatInput::KeyboardEnter(void* data, wl_keyboard*, uint32_t, wl_surface* surface,
                              wl_array* keys) {
    auto* self = static_cast<SeatInput*>(data);
    self->keyboardOnOurs_ = self->events_.IsOurs(surface);
    if (!self->keyboardOnOurs_) {
        return;
    }
    // Keys already down when the keyboard arrives are no key presses, as on X; but their
    // releases now come to us, so they count as held.
    const auto* codes = static_cast<const uint32_t*>(keys->data);
    for (std::size_t i = 0; i < keys->size / sizeof(uint32_t); ++i) {
        self->held_.insert(codes[i]);
    }
}

void SeatInput::KeyboardLeave(void* data, wl_keyboard*, uint32_t, wl_surface*) {
    auto* self = static_cast<SeatInput*>(data);
    self->keyboardOnOurs_ = false;
    // The keys still down go on to whoever has the keyboard now, which tells them apart from
    // presses itself.
    if (!self->held_.empty()) {
        self->held_.clear();
        self->events_.KeysReleased();
    }
}

void SeatInput::Key(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
    auto* self = static_cast<SeatInput*>(data);
    if (!self->keyboardOnOurs_) {
        return;
    }
    bool pressed = state == WL_KEYBOARD_KEY_STATE_PRESSED;
    if (pressed) {
        self->held_.insert(key);
        self->events_.KeyChanged(key, true);
    } else {
        self->events_.KeyChanged(key, false);
        self->Released(key);
    }
}

void SeatInput::Released(uint32_t key) {
    if (held_.erase(key) != 0 && held_.empty()) {
        events_.KeysReleased();
    }
}

void SeatInput::PointerEnter(void* data, wl_pointer* pointer, uint32_t serial, wl_surface* surface,
                             wl_fixed_t x, wl_fixed_t y) {
    auto* self = static_cast<SeatInput*>(data);
    if (!self->events_.IsOurs(surface)) {
        self->pointerSurface_ = nullptr;
        return;
    }
    self->pointerSurface_ = surface;
    // No cursor over the saver.
    wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);
    self->events_.PointerAt(surface, wl_fixed_to_double(x), wl_fixed_to_double(y));
}

void SeatInput::PointerLeave(void* data, wl_pointer*, uint32_t, wl_surface*) {
    static_cast<SeatInput*>(data)->pointerSurface_ = nullptr;
}

void SeatInput::Motion(void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
    auto* self = static_cast<SeatInput*>(data);
    if (self->pointerSurface_ != nullptr) {
        self->events_.PointerAt(self->pointerSurface_, wl_fixed_to_double(x),
                                wl_fixed_to_double(y));
    }
}

void SeatInput::Button(void* data, wl_pointer*, uint32_t, uint32_t, uint32_t button,
                       uint32_t state) {
    auto* self = static_cast<SeatInput*>(data);
    if (self->pointerSurface_ != nullptr) {
        self->events_.ButtonChanged(button, state == WL_POINTER_BUTTON_STATE_PRESSED);
    }
}

void SeatInput::Axis(void* data, wl_pointer*, uint32_t, uint32_t, wl_fixed_t value) {
    auto* self = static_cast<SeatInput*>(data);
    if (self->pointerSurface_ != nullptr && value != 0) {
        self->events_.WheelTurned();
    }
}

void SeatInput::AxisDiscrete(void*, wl_pointer*, uint32_t, int32_t) {
    // Each wheel step also comes as an axis event of the same frame, which is the one that
    // counts, so a step is not counted twice.
}

} // namespace win16
