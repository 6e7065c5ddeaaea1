/*
 * Opens the connection to the Wayland compositor, binds the globals the saver can use and passes
 * on what they tell. Events reach static listener functions whose data pointer is the connection,
 * and which find the output concerned by its proxy. An output's geometry, mode and scale are
 * gathered piece by piece and become a size in the layout only at its done event, when
 * ConnectionEvents hears of it. Handlers run inside the calls that dispatch (Roundtrip,
 * ReadEvents, DispatchAndFlush, DispatchUntil), also during Open, when the caller does not have
 * the connection in hand yet.
 */
#include "user/backends/wayland/wayland_connection.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace win16 {
namespace {

// The versions we speak: the lowest that have what we use (wl_output's done and scale,
// wl_seat's pointer frames and wheel steps, wl_surface's buffer scale).
constexpr uint32_t CompositorVersion = 4;
// The done event came with version 2, and OutputDone is where an output becomes ready: bound
// lower, no output would ever be announced.
constexpr uint32_t OutputVersion = 2;
constexpr uint32_t SeatVersion = 5;

// Binding a higher version than the compositor offers is a protocol error, which ends the
// connection, so the lower of the two is taken: offered 3 and wanted 4 binds 3, offered 6 and
// wanted 4 binds 4. Proxy must be the type that belongs to the interface, as the cast checks
// nothing.
template <typename Proxy>
Proxy* Bind(wl_registry* registry, uint32_t name, const wl_interface& interface, uint32_t offered,
            uint32_t wanted) {
    return static_cast<Proxy*>(
        wl_registry_bind(registry, name, &interface, std::min(offered, wanted)));
}

bool Is(const char* interface, const wl_interface& wanted) {
    return std::strcmp(interface, wanted.name) == 0;
}

// What libwayland last had to say (a protocol error's text, for one): it would print it on
// standard error by itself; the saver says it once, in its own words, with the reason.
std::string libraryMessage;

// Takes the place of libwayland's own printing for the whole process. Each message replaces the
// one before, is cut at 511 characters and loses its trailing newlines, because Failure sets it
// inside brackets.
void KeepLibraryMessage(const char* format, va_list arguments) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    libraryMessage = text;
    while (!libraryMessage.empty() && libraryMessage.back() == '\n') {
        libraryMessage.pop_back();
    }
}

} // namespace

// libwayland keeps the address of a listener and not a copy, so these tables are static and
// outlive every proxy they are given to.
const wl_registry_listener WaylandConnection::RegistryListener{Global, GlobalRemove};
const wl_output_listener WaylandConnection::OutputListener{
    .geometry = Geometry,
    .mode = Mode,
    .done = OutputDone,
    .scale = Scale,
    .name = nullptr, // not sent to the version bound
    .description = nullptr,
};
const xdg_wm_base_listener WaylandConnection::WindowManagerListener{Ping};
const zwlr_output_power_v1_listener WaylandConnection::PowerListener{
    .mode = PowerMode,
    .failed = PowerFailed,
};

std::unique_ptr<WaylandConnection> WaylandConnection::Open(ConnectionEvents& events,
                                                           SeatEvents& input) {
    // Set before connecting, so that what the library says about a failed connection is kept as
    // well.
    wl_log_set_handler_client(KeepLibraryMessage);
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        return nullptr;
    }
    std::unique_ptr<WaylandConnection> connection(new WaylandConnection(display, events, input));
    // Two round trips: the globals, then what each bound global tells at once (outputs'
    // descriptions, seats' devices).
    if (!connection->Roundtrip() || !connection->Roundtrip()) {
        // The destructor runs here and takes down whatever was bound so far.
        return nullptr;
    }
    return connection;
}

WaylandConnection::WaylandConnection(wl_display* display, ConnectionEvents& events,
                                     SeatEvents& input)
    : display_(display), events_(events), input_(input) {
    // This only asks for the globals; they arrive in Global during Open's first round trip. The
    // listener holds a raw pointer to this object, which therefore has to stay at one address.
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &RegistryListener, this);
}

WaylandConnection::~WaylandConnection() {
    // Proxies have to go before the display is disconnected, since they refer to it: the seats
    // first, then each output after the power control that was made from it.
    seats_.clear();
    for (auto& output : outputs_) {
        ForgetPower(*output);
        wl_output_destroy(output->output);
    }
    // Only our side of each global goes: the connection's end takes the rest with it, and some
    // of them (the layer shell of version 1) have no request that would.
    void* globals[] = {globals_.compositor,         globals_.shm,
                       globals_.viewporter,         globals_.layerShell,
                       globals_.inputInhibitor,     globals_.windowManager,
                       globals_.shortcutsInhibitor, globals_.powerManager};
    for (void* global : globals) {
        if (global != nullptr) {
            wl_proxy_destroy(static_cast<wl_proxy*>(global));
        }
    }
    wl_registry_destroy(registry_);
    // The process may go on (a test, a fallback to X): nothing of ours stays in the compositor.
    wl_display_disconnect(display_);
}

std::vector<wl_seat*> WaylandConnection::Seats() const {
    std::vector<wl_seat*> seats;
    for (const auto& seat : seats_) {
        seats.push_back(seat->Seat());
    }
    return seats;
}

bool WaylandConnection::KeysHeld() const {
    return std::any_of(seats_.begin(), seats_.end(),
                       [](const auto& seat) { return seat->KeysHeld(); });
}

// Called for each global that exists when the registry is asked for, and later for one that
// appears, such as an output plugged in while the saver shows. An interface not named here is
// passed over.
void WaylandConnection::Global(void* data, wl_registry* registry, uint32_t name,
                               const char* interface, uint32_t version) {
    auto* self = static_cast<WaylandConnection*>(data);
    WaylandGlobals& globals = self->globals_;
    if (Is(interface, wl_compositor_interface)) {
        globals.compositor = Bind<wl_compositor>(registry, name, wl_compositor_interface, version,
                                                 CompositorVersion);
    } else if (Is(interface, wl_shm_interface)) {
        globals.shm = Bind<wl_shm>(registry, name, wl_shm_interface, version, 1);
    } else if (Is(interface, wp_viewporter_interface)) {
        globals.viewporter =
            Bind<wp_viewporter>(registry, name, wp_viewporter_interface, version, 1);
    } else if (Is(interface, zwlr_layer_shell_v1_interface)) {
        // Version 1 has all we use: the overlay layer and the keyboard kept exclusively.
        globals.layerShell =
            Bind<zwlr_layer_shell_v1>(registry, name, zwlr_layer_shell_v1_interface, version, 1);
    } else if (Is(interface, zwlr_input_inhibit_manager_v1_interface)) {
        globals.inputInhibitor = Bind<zwlr_input_inhibit_manager_v1>(
            registry, name, zwlr_input_inhibit_manager_v1_interface, version, 1);
    } else if (Is(interface, zwlr_output_power_manager_v1_interface)) {
        globals.powerManager = Bind<zwlr_output_power_manager_v1>(
            registry, name, zwlr_output_power_manager_v1_interface, version, 1);
        // The power manager may be announced before the outputs or after them, so both branches
        // call FollowPower, and whichever comes second finds the pair complete.
        self->FollowPower();
    } else if (Is(interface, xdg_wm_base_interface)) {
        globals.windowManager =
            Bind<xdg_wm_base>(registry, name, xdg_wm_base_interface, version, 1);
        xdg_wm_base_add_listener(globals.windowManager, &WindowManagerListener, self);
    } else if (Is(interface, zwp_keyboard_shortcuts_inhibit_manager_v1_interface)) {
        globals.shortcutsInhibitor = Bind<zwp_keyboard_shortcuts_inhibit_manager_v1>(
            registry, name, zwp_keyboard_shortcuts_inhibit_manager_v1_interface, version, 1);
    } else if (Is(interface, wl_output_interface)) {
        auto output = std::make_unique<WaylandOutput>();
        output->registryName = name;
        output->output =
            Bind<wl_output>(registry, name, wl_output_interface, version, OutputVersion);
        wl_output_add_listener(output->output, &OutputListener, self);
        self->outputs_.push_back(std::move(output));
        self->FollowPower();
    } else if (Is(interface, wl_seat_interface)) {
        auto* seat = Bind<wl_seat>(registry, name, wl_seat_interface, version, SeatVersion);
        // Stored before it is announced, so that Seats() already has it when SeatAdded runs. The
        // reference handed over outlasts growth of the vector, which moves the pointer and not the
        // SeatInput.
        self->seats_.push_back(std::make_unique<SeatInput>(name, seat, self->input_));
        self->events_.SeatAdded(*self->seats_.back());
    }
}

void WaylandConnection::GlobalRemove(void* data, wl_registry*, uint32_t name) {
    auto* self = static_cast<WaylandConnection*>(data);
    auto output = std::find_if(self->outputs_.begin(), self->outputs_.end(),
                               [name](const auto& each) { return each->registryName == name; });
    if (output != self->outputs_.end()) {
        // The listener hears of it while the output still exists and has to drop its references in
        // this call, as the backend does with its surfaces: the erase below frees the object. The
        // power is reported only after the erase, so that the output that went no longer counts.
        self->events_.OutputGone(**output);
        ForgetPower(**output);
        wl_output_destroy((*output)->output);
        self->outputs_.erase(output);
        self->events_.OutputPowerChanged(); // the outputs left may all be off
        return;
    }
    auto seat = std::find_if(self->seats_.begin(), self->seats_.end(),
                             [name](const auto& each) { return each->RegistryName() == name; });
    if (seat != self->seats_.end()) {
        self->seats_.erase(seat);
    }
}

WaylandOutput* WaylandConnection::FindOutput(wl_output* output) {
    for (auto& each : outputs_) {
        if (each->output == output) {
            return each.get();
        }
    }
    return nullptr;
}

void WaylandConnection::Geometry(void* data, wl_output* output, int32_t x, int32_t y, int32_t,
                                 int32_t, int32_t, const char*, const char*, int32_t transform) {
    WaylandOutput* found = static_cast<WaylandConnection*>(data)->FindOutput(output);
    if (found != nullptr) {
        found->x = x;
        found->y = y;
        // Transforms count quarter turns, with 4 added when flipped, so the odd ones lie on their
        // side: 3 (270 degrees) does, 6 (flipped, 180 degrees) does not.
        found->sideways = (transform & 1) != 0; // 90 and 270 degrees, flipped or not
    }
}

void WaylandConnection::Mode(void* data, wl_output* output, uint32_t flags, int32_t width,
                             int32_t height, int32_t refresh) {
    WaylandOutput* found = static_cast<WaylandConnection*>(data)->FindOutput(output);
    // An output may also list modes it is not using; those are ignored.
    if (found != nullptr && (flags & WL_OUTPUT_MODE_CURRENT) != 0) {
        found->modeWidth = width;
        found->modeHeight = height;
        found->refreshMillihertz = refresh;
    }
}

void WaylandConnection::Scale(void* data, wl_output* output, int32_t factor) {
    WaylandOutput* found = static_cast<WaylandConnection*>(data)->FindOutput(output);
    // OutputDone divides by the scale, so a zero or negative factor leaves the old one in place.
    if (found != nullptr && factor > 0) {
        found->scale = factor;
    }
}

// Comes again whenever the output's description changes, so OutputReady can be called more than
// once for the same output, and its listener must be ready for one it knows.
void WaylandConnection::OutputDone(void* data, wl_output* output) {
    auto* self = static_cast<WaylandConnection*>(data);
    WaylandOutput* found = self->FindOutput(output);
    if (found == nullptr) {
        return;
    }
    // The mode is in the output's own pixels; the layout counts in scaled units, and a turned
    // output's width is its mode's height.
    int width = found->sideways ? found->modeHeight : found->modeWidth;
    int height = found->sideways ? found->modeWidth : found->modeHeight;
    // A 3840 × 2160 mode turned by 90 degrees at scale 2 has width 2160 and height 3840 here, and
    // becomes 1080 × 1920 in the layout.
    found->width = width / found->scale;
    found->height = height / found->scale;
    // Without a current mode there is no size: the output stays in the list, not ready and not
    // announced.
    found->ready = found->width > 0 && found->height > 0;
    if (found->ready) {
        self->events_.OutputReady(*found);
    }
}

void WaylandConnection::Ping(void*, xdg_wm_base* windowManager, uint32_t serial) {
    // A client that leaves pings unanswered may be treated as hung. The answer is only queued here
    // and leaves with the next flush.
    xdg_wm_base_pong(windowManager, serial);
}

// Asks for the power control of each output that has none, so it can be called as often as outputs
// or the manager turn up. An output whose control failed is asked for again on such a call.
void WaylandConnection::FollowPower() {
    if (globals_.powerManager == nullptr) {
        return;
    }
    for (auto& output : outputs_) {
        if (output->power == nullptr) {
            output->power = zwlr_output_power_manager_v1_get_output_power(globals_.powerManager,
                                                                          output->output);
            zwlr_output_power_v1_add_listener(output->power, &PowerListener, this);
        }
    }
}

// Tells no listener: a caller whose listener should know calls OutputPowerChanged afterwards.
void WaylandConnection::ForgetPower(WaylandOutput& output) {
    if (output.power != nullptr) {
        zwlr_output_power_v1_destroy(output.power);
        output.power = nullptr;
    }
    output.poweredOff = false;
}

void WaylandConnection::PowerMode(void* data, zwlr_output_power_v1* power, uint32_t mode) {
    auto* self = static_cast<WaylandConnection*>(data);
    for (auto& output : self->outputs_) {
        if (output->power == power) {
            const bool off = mode == ZWLR_OUTPUT_POWER_V1_MODE_OFF;
            // The compositor tells the mode as soon as the control is made; for an output that is
            // on, that changes nothing and is not passed on.
            if (off != output->poweredOff) {
                output->poweredOff = off;
                self->events_.OutputPowerChanged();
            }
        }
    }
}

// The output's power is told no longer (another client controls it, or it went): it counts as on
// from now on, so that the picture is never held back on a guess.
void WaylandConnection::PowerFailed(void* data, zwlr_output_power_v1* power) {
    auto* self = static_cast<WaylandConnection*>(data);
    for (auto& output : self->outputs_) {
        if (output->power == power) {
            ForgetPower(*output);
            self->events_.OutputPowerChanged();
        }
    }
}

// For when the descriptor is readable. libwayland lets a thread read the socket only while its
// queue is empty, so events already waiting are dispatched instead, and the socket is left for the
// next call. Once prepare_read succeeds, the read must follow, or other readers would wait for it.
void WaylandConnection::ReadEvents() {
    if (wl_display_prepare_read(display_) != 0) {
        wl_display_dispatch_pending(display_); // events were queued already
        return;
    }
    wl_display_read_events(display_);
    wl_display_dispatch_pending(display_);
}

// Reads nothing from the socket. The flush comes second so that requests made by the handlers,
// such as a pong, go out at once.
void WaylandConnection::DispatchAndFlush() {
    wl_display_dispatch_pending(display_);
    wl_display_flush(display_);
}

// The condition is checked at least once, even past the deadline, and before the connection is, so
// a condition met by the last events counts although the connection then broke.
bool WaylandConnection::DispatchUntil(const std::function<bool()>& done,
                                      std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        DispatchAndFlush();
        if (done()) {
            return true;
        }
        if (Broken()) {
            return false;
        }
        // Worked out anew each time round, so events and signals do not stretch the wait. Less
        // than a millisecond left rounds down to 0 and ends it.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd fd{Descriptor(), POLLIN, 0};
        // The requests were flushed above; otherwise this could wait for answers to something the
        // compositor had not received. A timeout goes round once more, for a last look at the
        // condition.
        int ready = poll(&fd, 1, static_cast<int>(left.count()));
        if (ready > 0) {
            ReadEvents();
        } else if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

// Blocks until the compositor has handled every request sent so far, running handlers meanwhile. A
// request it refused therefore shows as false here, which is how the backend learns that the input
// inhibitor was denied.
bool WaylandConnection::Roundtrip() {
    return wl_display_roundtrip(display_) >= 0;
}

// Meant for after the connection broke. Sets refused to the interface whose request was rejected,
// or to nullptr when the cause was no protocol error or the interface is unknown; the backend
// tells a held input inhibitor from other failures by it.
std::string WaylandConnection::Failure(const wl_interface** refused) const {
    int error = wl_display_get_error(display_);
    *refused = nullptr;
    if (error == EPROTO) {
        uint32_t id = 0;
        uint32_t code = wl_display_get_protocol_error(display_, refused, &id);
        return std::string("the compositor refused a request of ") +
               (*refused != nullptr ? (*refused)->name : "the saver") + " (error " +
               std::to_string(code) + (libraryMessage.empty() ? "" : ": " + libraryMessage) + ")";
    }
    return std::string("the connection to the compositor broke: ") + std::strerror(error);
}

} // namespace win16
