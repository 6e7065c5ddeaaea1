/*
 * Keeps one connection to the compositor that WAYLAND_DISPLAY names, with the list of globals it
 * offers. Open fills that list with a roundtrip, and Bind then picks from it by interface name.
 * The caller's poll loop waits on Descriptor and calls Dispatch, which reads and delivers events
 * without blocking. Once a read, dispatch or flush fails, gone_ is set and Dispatch returns false
 * from then on.
 */
#include "idle/wayland_connection.h"

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <poll.h>

namespace win16 {
namespace {

void GlobalAdded(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version) {
    static_cast<std::vector<WaylandConnection::Global>*>(data)->push_back(
        {name, interface, version});
}

void GlobalRemoved(void* data, wl_registry*, uint32_t name) {
    auto& globals = *static_cast<std::vector<WaylandConnection::Global>*>(data);
    // The compositor names a removed global by its number alone, so that is what is compared.
    std::erase_if(globals, [name](const WaylandConnection::Global& g) { return g.name == name; });
}

const wl_registry_listener RegistryListener = {GlobalAdded, GlobalRemoved};

} // namespace

std::unique_ptr<WaylandConnection> WaylandConnection::Open(std::string& problem) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (name == nullptr || *name == '\0') {
        problem = "no Wayland display: WAYLAND_DISPLAY is not set";
        return nullptr;
    }
    std::unique_ptr<WaylandConnection> connection(new WaylandConnection);
    connection->displayName_ = name;
    connection->display_ = wl_display_connect(name);
    if (connection->display_ == nullptr) {
        problem = std::string("cannot connect to the Wayland display ") + name;
        return nullptr;
    }
    connection->registry_ = wl_display_get_registry(connection->display_);
    wl_registry_add_listener(connection->registry_, &RegistryListener, &connection->globals_);
    // The globals arrive as events; without waiting for them here, the list would still be empty
    // when Bind looks for the seat.
    if (wl_display_roundtrip(connection->display_) < 0) {
        problem = std::string("the Wayland display ") + name + " does not answer";
        return nullptr;
    }
    // Null when no seat is offered, and Open succeeds all the same.
    connection->seat_ = static_cast<wl_seat*>(connection->Bind(&wl_seat_interface, 1));
    return connection;
}

bool WaylandConnection::Answers() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (name == nullptr || *name == '\0') {
        return false;
    }
    wl_display* display = wl_display_connect(name);
    if (display == nullptr) {
        return false;
    }
    wl_display_disconnect(display);
    return true;
}

// Objects go before the display they belong to. Each is checked, since Open may give up halfway.
WaylandConnection::~WaylandConnection() {
    if (seat_) {
        wl_seat_destroy(seat_);
    }
    if (registry_) {
        wl_registry_destroy(registry_);
    }
    if (display_) {
        wl_display_flush(display_);
        wl_display_disconnect(display_);
    }
}

std::string WaylandConnection::NoSeat() const {
    return "the Wayland display " + displayName_ + " has no seat whose input to count";
}

int WaylandConnection::Descriptor() const {
    return wl_display_get_fd(display_);
}

void* WaylandConnection::Bind(const wl_interface* interface, uint32_t version) {
    for (const Global& global : globals_) {
        if (global.interface == interface->name) {
            // Asking for more than the compositor offers is a protocol error: wanting 3 where it
            // has 2 binds 2.
            return wl_registry_bind(registry_, global.name, interface,
                                    std::min(version, global.version));
        }
    }
    return nullptr;
}

void WaylandConnection::Flush() {
    // EAGAIN means only that the socket is full; the rest stays buffered for the next flush.
    if (!gone_ && wl_display_flush(display_) < 0 && errno != EAGAIN) {
        gone_ = true;
    }
}

bool WaylandConnection::Dispatch() {
    if (gone_) {
        return false;
    }
    // Fails while events are still queued, so those are delivered first. Once it succeeds, it must
    // be matched by a read or a cancel.
    while (wl_display_prepare_read(display_) != 0) {
        if (wl_display_dispatch_pending(display_) < 0) {
            gone_ = true;
            return false;
        }
    }
    Flush();
    pollfd fd{wl_display_get_fd(display_), POLLIN, 0};
    if (poll(&fd, 1, 0) > 0 && fd.revents != 0) {
        if (wl_display_read_events(display_) < 0) {
            gone_ = true;
            return false;
        }
    } else {
        wl_display_cancel_read(display_);
    }
    if (wl_display_dispatch_pending(display_) < 0) {
        gone_ = true;
        return false;
    }
    Flush();
    return !gone_;
}

} // namespace win16
