// The idle timer's connection to the Wayland compositor: the display, the globals it offers and
// the seat whose input is counted, read without blocking from the timer's own poll loop.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct wl_interface;

namespace win16 {

class WaylandConnection {
  public:
    // Nullptr, with a sentence in `problem`, when WAYLAND_DISPLAY is not set (a default socket
    // is never tried: an X session may have a stray one) or the compositor does not answer.
    static std::unique_ptr<WaylandConnection> Open(std::string& problem);
    // Whether a compositor answers at WAYLAND_DISPLAY: a name left behind in the environment by
    // an earlier session (a user manager keeps what it was given) has none.
    static bool Answers();
    ~WaylandConnection();
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    const std::string& DisplayName() const { return displayName_; }
    // The seat whose input is counted; nullptr when the compositor has none.
    wl_seat* Seat() const { return seat_; }
    // "the Wayland display NAME has no seat whose input to count"
    std::string NoSeat() const;
    int Descriptor() const;

    // The compositor's global of that interface, bound at its version or `version`, whichever is
    // lower; nullptr when it offers none.
    void* Bind(const wl_interface* interface, uint32_t version);
    // Sends what waits to be sent.
    void Flush();
    // Reads what has come, if anything, and runs its handlers; false once the compositor has gone.
    bool Dispatch();

    struct Global {
        uint32_t name;
        std::string interface;
        uint32_t version;
    };

  private:
    WaylandConnection() = default;
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    std::vector<Global> globals_;
    std::string displayName_;
    bool gone_ = false;
};

} // namespace win16
