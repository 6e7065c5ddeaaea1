// The pixel value of a colour on an X true-colour visual, from the visual's channel masks.
// Header-only, so that the companion, which does not link the layer, paints its colours the same
// way the hosted backend paints a class brush.
#pragma once

#include <X11/Xlib.h>

namespace win16 {

// True for a visual whose pixels are made from channel masks; any other visual needs a colour
// map, which we do not keep.
inline bool IsTrueColor(const Visual* visual) {
    return visual != nullptr && visual->c_class == TrueColor;
}

// Each channel of 0-255 is scaled to the width of its mask and shifted into place. The visual
// must be true-colour (IsTrueColor).
inline unsigned long TrueColorPixel(const Visual& visual, unsigned red, unsigned green,
                                    unsigned blue) {
    auto channel = [](unsigned long mask, unsigned value) {
        if (mask == 0) {
            return 0ul;
        }
        int shift = 0;
        while (((mask >> shift) & 1) == 0) {
            ++shift;
        }
        unsigned long top = mask >> shift; // the channel's largest value
        return ((value * top + 127) / 255) << shift;
    };
    return channel(visual.red_mask, red) | channel(visual.green_mask, green) |
           channel(visual.blue_mask, blue);
}

} // namespace win16
