// The idle sources in the order they are tried. A session whose WAYLAND_DISPLAY answers is a
// Wayland one: there the X server (XWayland) sees only the input of X programs, so its count
// would run on while the user types into a Wayland window, and it is not asked. The standard
// protocol comes before the older one that a compositor may offer beside it.
#include "idle/idle_source.h"
#include "idle/mutter_idle_source.h"
#include "idle/wayland_connection.h"
#include "idle/wayland_idle_source.h"
#include "idle/x_session.h"

#include <cstdlib>

namespace win16 {
namespace {

enum class Session { Wayland, X };

struct IdleSourceKind {
    Session session;
    const char* name;
    std::unique_ptr<IdleSource> (*open)(std::string& problem);
};

std::unique_ptr<IdleSource> OpenXSession(std::string& problem) {
    return XSession::Open(problem);
}

constexpr IdleSourceKind IdleSourceKinds[] = {
    {Session::Wayland, "ext-idle-notify-v1", OpenExtIdleNotifySource},
    {Session::Wayland, "org_kde_kwin_idle", OpenKdeIdleSource},
    {Session::Wayland, "org.gnome.Mutter.IdleMonitor", OpenMutterIdleSource},
    {Session::X, "MIT-SCREEN-SAVER", OpenXSession},
};

} // namespace

std::unique_ptr<IdleSource> OpenSessionIdleSource(std::string& problem) {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    Session session = WaylandConnection::Answers() ? Session::Wayland : Session::X;
    std::string lacks;
    for (const IdleSourceKind& kind : IdleSourceKinds) {
        if (kind.session != session) {
            continue;
        }
        std::string why;
        if (std::unique_ptr<IdleSource> source = kind.open(why)) {
            return source;
        }
        if (session == Session::X) {
            problem = why; // the one source there is says it best
            return nullptr;
        }
        lacks += (lacks.empty() ? "" : "; ") + std::string(kind.name) + ": " + why;
    }
    problem = std::string("the Wayland session ") + wayland +
              " tells no idle time this timer can read (" + lacks + ")";
    return nullptr;
}

} // namespace win16
