#include "idle/x_session.h"
#include "log/problem_log.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/scrnsaver.h>

#include <cstdio>
#include <unistd.h>

namespace win16 {
namespace {

// The selection whose owner is the display's idle timer, after the ICCCM's manager selections.
constexpr char ClaimName[] = "_KADENZO_IDLE_TIMER";

int lastErrorCode = 0;

int RememberError(Display*, XErrorEvent* error) {
    lastErrorCode = error->error_code;
    return 0;
}

// Xlib ends the process when the display goes; we say why first, in our own words.
int DisplayWentAway(Display*) {
    kadenzo::ReportProblem("kadenzo-idle: the X display went away, so the session is over");
    _exit(0);
}

} // namespace

struct XSession::Server {
    Display* display = nullptr;
    int eventBase = 0;
    Window claimWindow = 0;
    bool counting = false;
    bool registered = false;
    bool suspended = false;
    bool claimed = false; // this process is the display's idle timer
    // The server's settings before we counted, to give back.
    int timeout = 0, interval = 0, preferBlanking = 0, allowExposures = 0;

    ~Server() {
        if (display) {
            XCloseDisplay(display);
        }
    }
};

XSession::XSession(std::unique_ptr<Server> server) : server_(std::move(server)) {
    displayName_ = DisplayString(server_->display);
}

std::unique_ptr<XSession> XSession::Open(std::string& problem) {
    auto server = std::make_unique<Server>();
    server->display = XOpenDisplay(nullptr);
    if (!server->display) {
        const char* name = XDisplayName(nullptr);
        problem = name && *name ? std::string("cannot open the X display ") + name
                                : "no X display: DISPLAY is not set";
        return nullptr;
    }
    int errorBase = 0;
    if (!XScreenSaverQueryExtension(server->display, &server->eventBase, &errorBase)) {
        problem =
            "the X display has no MIT-SCREEN-SAVER extension, so it cannot tell the idle time";
        return nullptr;
    }
    XSetErrorHandler(RememberError);
    XSetIOErrorHandler(DisplayWentAway);
    for (int screen = 0; screen < ScreenCount(server->display); ++screen) {
        XScreenSaverSelectInput(server->display, RootWindow(server->display, screen),
                                ScreenSaverNotifyMask);
    }
    return std::unique_ptr<XSession>(new XSession(std::move(server)));
}

XSession::~XSession() {
    if (server_->suspended) {
        Suspend(false);
    }
    StopCounting();
    // The server's saver, on while ours ran, would stay on with nobody to show anything, and a
    // later idle timer would hear no start from it until the next input: it goes off with us.
    if (server_->claimed) {
        XForceScreenSaver(server_->display, ScreenSaverReset);
    }
    XSync(server_->display, False);
}

bool XSession::ClaimSession() {
    Display* display = server_->display;
    Atom claim = XInternAtom(display, ClaimName, False);
    if (!server_->claimWindow) {
        server_->claimWindow = XCreateWindow(display, DefaultRootWindow(display), -1, -1, 1, 1, 0,
                                             0, InputOnly, CopyFromParent, 0, nullptr);
    }
    // Asking and taking under a grab makes the two one step, so two timers started together
    // cannot both find the claim free.
    XGrabServer(display);
    bool free = XGetSelectionOwner(display, claim) == 0;
    if (free) {
        XSetSelectionOwner(display, claim, server_->claimWindow, CurrentTime);
    }
    XUngrabServer(display);
    XSync(display, False);
    server_->claimed = free && XGetSelectionOwner(display, claim) == server_->claimWindow;
    return server_->claimed;
}

int XSession::Descriptor() const {
    return ConnectionNumber(server_->display);
}

std::string XSession::Count(int seconds) {
    Display* display = server_->display;
    std::string problem;
    if (!server_->counting) {
        XGetScreenSaver(display, &server_->timeout, &server_->interval, &server_->preferBlanking,
                        &server_->allowExposures);
        server_->counting = true;
    }
    // No cycle interval: the server would otherwise tell its external saver to change
    // pictures now and then, which means nothing to ours.
    XSetScreenSaver(display, seconds, 0, server_->preferBlanking, server_->allowExposures);
    if (!server_->registered) {
        lastErrorCode = 0;
        // Input-only: the server keeps its saver window above every window mapped later, so a
        // window that showed anything would hide the saver we start.
        for (int screen = 0; screen < ScreenCount(display); ++screen) {
            XSetWindowAttributes none{};
            XScreenSaverSetAttributes(display, RootWindow(display, screen), 0, 0,
                                      DisplayWidth(display, screen), DisplayHeight(display, screen),
                                      0, 0, InputOnly, CopyFromParent, 0, &none);
        }
        XSync(display, False);
        server_->registered = lastErrorCode == 0;
        if (!server_->registered) {
            problem = "another program is the X server's external screen saver, so the server "
                      "may blank the screen over ours";
        }
    }
    XFlush(display);
    return problem;
}

void XSession::StopCounting() {
    Display* display = server_->display;
    if (server_->registered) {
        for (int screen = 0; screen < ScreenCount(display); ++screen) {
            XScreenSaverUnsetAttributes(display, RootWindow(display, screen));
        }
        server_->registered = false;
    }
    if (server_->counting) {
        XSetScreenSaver(display, server_->timeout, server_->interval, server_->preferBlanking,
                        server_->allowExposures);
        server_->counting = false;
    }
    XFlush(display);
}

void XSession::RestartCount() {
    XForceScreenSaver(server_->display, ScreenSaverReset);
    XFlush(server_->display);
}

void XSession::UserActivity() {
    XResetScreenSaver(server_->display);
    XFlush(server_->display);
}

void XSession::ActivateNow() {
    XForceScreenSaver(server_->display, ScreenSaverActive);
    XFlush(server_->display);
}

void XSession::Suspend(bool suspended) {
    if (suspended == server_->suspended) {
        return;
    }
    XScreenSaverSuspend(server_->display, suspended ? True : False);
    server_->suspended = suspended;
    XFlush(server_->display);
}

std::vector<SaverEvent> XSession::TakeEvents() {
    std::vector<SaverEvent> events;
    Display* display = server_->display;
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != server_->eventBase + ScreenSaverNotify) {
            continue;
        }
        const auto& notify = reinterpret_cast<const XScreenSaverNotifyEvent&>(event);
        if (notify.state == ScreenSaverOn) {
            events.push_back(SaverEvent::Started);
        } else if (notify.state == ScreenSaverOff) {
            events.push_back(SaverEvent::Ended);
        }
    }
    return events;
}

long IdleTimerOnDisplay() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return 0;
    }
    Window owner = XGetSelectionOwner(display, XInternAtom(display, ClaimName, False));
    long pid = owner != 0 ? -1 : 0;
    int event = 0, error = 0;
    if (owner != 0 && XResQueryExtension(display, &event, &error)) {
        XResClientIdSpec spec{owner, XRES_CLIENT_ID_PID_MASK};
        long count = 0;
        XResClientIdValue* values = nullptr;
        if (XResQueryClientIds(display, 1, &spec, &count, &values) == Success) {
            for (long i = 0; i < count; ++i) {
                if (pid_t found = XResGetClientPid(&values[i]); found > 0) {
                    pid = found;
                }
            }
            XResClientIdsDestroy(count, values);
        }
    }
    XCloseDisplay(display);
    return pid;
}

} // namespace win16
