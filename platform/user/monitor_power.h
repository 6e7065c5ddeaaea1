// Whether the monitor is powered off, as the X server's DPMS extension says: the saver pauses its
// hack and our companions stop drawing meanwhile. Header-only, so that the companions, which do
// not link the layer, read it by the same rule; whoever includes it links libXext.
#pragma once

#include <X11/Xlib.h>

// libXext's DPMS calls, declared here by their published names and types rather than through
// its header, whose X types (BOOL) would clash with the layer's own.
extern "C" {
Bool DPMSQueryExtension(Display* display, int* eventBase, int* errorBase);
Bool DPMSCapable(Display* display);
Status DPMSInfo(Display* display, unsigned short* powerLevel, unsigned char* state);
}

namespace win16 {

// The power levels DPMS reports.
constexpr int DpmsOn = 0;
constexpr int DpmsStandby = 1;
constexpr int DpmsSuspend = 2;
constexpr int DpmsOff = 3;

// What the X server says of its monitors' power.
struct DpmsReading {
    bool present = false; // the server has the extension and monitors it can power down
    bool enabled = false; // DPMS is on for this server
    int powerLevel = 0;   // DpmsOn, DpmsStandby, DpmsSuspend or DpmsOff
};

// True when the monitor shows nothing: DPMS present and enabled, and the level not On.
inline bool MonitorDark(const DpmsReading& reading) {
    return reading.present && reading.enabled && reading.powerLevel != DpmsOn;
}

inline DpmsReading ReadDpms(Display* display) {
    DpmsReading reading;
    int event = 0;
    int error = 0;
    reading.present = DPMSQueryExtension(display, &event, &error) && DPMSCapable(display);
    if (reading.present) {
        unsigned short level = DpmsOn;
        unsigned char enabled = 0;
        if (DPMSInfo(display, &level, &enabled)) {
            reading.enabled = enabled != 0;
            reading.powerLevel = level;
        }
    }
    return reading;
}

} // namespace win16
