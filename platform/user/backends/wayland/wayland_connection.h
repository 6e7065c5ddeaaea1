// The connection to the session's Wayland compositor: its registry, the globals the saver's
// screen is made of, its outputs and its seats as they come and go, and the reading of its
// events on the program's one thread.
#pragma once

#include "user/backends/wayland/seat_input.h"
#include "user/backends/wayland/wayland_globals.h"

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace win16 {

class ConnectionEvents {
  public:
    virtual ~ConnectionEvents() = default;
    // An output's description is complete (it is new, or it changed).
    virtual void OutputReady(const WaylandOutput& output) = 0;
    // An output is about to go; nothing may be left on it afterwards.
    virtual void OutputGone(const WaylandOutput& output) = 0;
    virtual void SeatAdded(SeatInput& seat) = 0;
    // An output was powered off or on (or its power is no longer told).
    virtual void OutputPowerChanged() = 0;
};

class WaylandConnection {
  public:
    // The session's compositor ($WAYLAND_DISPLAY), or nullptr when none answers.
    static std::unique_ptr<WaylandConnection> Open(ConnectionEvents& events, SeatEvents& input);
    ~WaylandConnection();
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    const WaylandGlobals& Globals() const { return globals_; }
    const std::list<std::unique_ptr<WaylandOutput>>& Outputs() const { return outputs_; }
    std::vector<wl_seat*> Seats() const;
    bool KeysHeld() const;

    int Descriptor() const { return wl_display_get_fd(display_); }
    // Reads what the compositor sent, when its descriptor is ready, and handles it.
    void ReadEvents();
    // Handles what has already been read, and sends what is still to be sent.
    void DispatchAndFlush();
    // Handles events as they come until done() holds or the deadline passes; false then.
    bool DispatchUntil(const std::function<bool()>& done,
                       std::chrono::steady_clock::time_point deadline);
    // A round trip: everything asked so far has been answered. False when the connection broke.
    bool Roundtrip();
    // The connection broke (the compositor went, or it refused a request of ours).
    bool Broken() const { return wl_display_get_error(display_) != 0; }
    // What broke it, in words for the log; the interface at fault in *refused, when the
    // compositor refused a request.
    std::string Failure(const wl_interface** refused) const;

  private:
    WaylandConnection(wl_display* display, ConnectionEvents& events, SeatEvents& input);

    static const wl_registry_listener RegistryListener;
    static const wl_output_listener OutputListener;
    static const xdg_wm_base_listener WindowManagerListener;
    static const zwlr_output_power_v1_listener PowerListener;
    static void Global(void* data, wl_registry*, uint32_t name, const char* interface,
                       uint32_t version);
    static void GlobalRemove(void* data, wl_registry*, uint32_t name);
    static void Geometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t,
                         const char*, const char*, int32_t transform);
    static void Mode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height,
                     int32_t refresh);
    static void OutputDone(void* data, wl_output*);
    static void Scale(void* data, wl_output*, int32_t factor);
    static void Ping(void*, xdg_wm_base* windowManager, uint32_t serial);
    static void PowerMode(void* data, zwlr_output_power_v1* power, uint32_t mode);
    static void PowerFailed(void* data, zwlr_output_power_v1* power);

    // Asks for the power of each output not yet followed, once the manager is there.
    void FollowPower();
    static void ForgetPower(WaylandOutput& output);

    WaylandOutput* FindOutput(wl_output* output);

    wl_display* display_;
    wl_registry* registry_ = nullptr;
    ConnectionEvents& events_;
    SeatEvents& input_;
    WaylandGlobals globals_;
    std::list<std::unique_ptr<WaylandOutput>> outputs_;
    std::vector<std::unique_ptr<SeatInput>> seats_;
};

} // namespace win16
