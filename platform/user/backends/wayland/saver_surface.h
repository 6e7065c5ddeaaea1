// The saver's screen on one output: a surface over the whole of it, shown black until it is
// given a picture (its output's area of the companion's picture feed), with the cursor hidden over
// it and the keyboard kept for it. Where the compositor offers the layer shell, it is a layer
// surface on the overlay layer, above every window, panel and notification, with the keyboard
// exclusively its own; elsewhere it is a window set full screen on that output, with the
// compositor's shortcuts inhibited while it has the keyboard.
#pragma once

#include "user/backends/wayland/solid_buffer.h"
#include "user/backends/wayland/wayland_globals.h"

#include "k3/picture_feed.h"

#include <array>
#include <cstddef>
#include <vector>

namespace win16 {

class CompanionPicture;
class SaverSurface;

class SurfaceEvents {
  public:
    virtual ~SurfaceEvents() = default;
    // The compositor took the surface away (its output went); it shows no more.
    virtual void SurfaceClosed(SaverSurface& surface) = 0;
    // The compositor asks the window to close, as a window manager's close button does.
    virtual void CloseAsked() = 0;
};

class SaverSurface {
  public:
    SaverSurface(const WaylandGlobals& globals, const WaylandOutput& output,
                 const std::vector<wl_seat*>& seats, SurfaceEvents& events);
    ~SaverSurface();
    SaverSurface(const SaverSurface&) = delete;
    SaverSurface& operator=(const SaverSurface&) = delete;

    wl_surface* Surface() const { return surface_; }
    const WaylandOutput& Output() const { return output_; }
    // The compositor has shown the surface's first frame.
    bool Shown() const { return shown_; }
    // From now on the surface shows nothing, and still has the keyboard.
    void Clear();
    // A seat that came later gets the shortcuts inhibited as well.
    void InhibitShortcuts(wl_seat* seat);

    // The size of this output's area of the companion's picture: the output's, one buffer pixel
    // to a unit of the layout.
    picture_feed::Size PictureSize() const;
    // From now on the surface shows area `index` of the picture whenever it holds a newer
    // frame; nullptr, black again from the next picture on.
    void ShowPicture(CompanionPicture* picture, std::size_t index);
    // Puts the picture's newest frame on the surface when there is one it has not shown. Never
    // waits: a frame the compositor has not given back both buffers for waits for the next.
    void TakeFrame();

  private:
    static const zwlr_layer_surface_v1_listener LayerListener;
    static const xdg_surface_listener WindowSurfaceListener;
    static const xdg_toplevel_listener ToplevelListener;
    static const wl_callback_listener FrameListener;

    static void LayerConfigure(void* data, zwlr_layer_surface_v1*, uint32_t serial, uint32_t width,
                               uint32_t height);
    static void LayerClosed(void* data, zwlr_layer_surface_v1*);
    static void WindowConfigure(void* data, xdg_surface*, uint32_t serial);
    static void ToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height,
                                  wl_array*);
    static void ToplevelClose(void* data, xdg_toplevel*);
    static void FrameDone(void* data, wl_callback* callback, uint32_t);
    static void BufferReleased(void* data, wl_buffer*);
    static const wl_buffer_listener PictureBufferListener;

    void MakeLayerSurface();
    void MakeWindow(const std::vector<wl_seat*>& seats);
    // Shows the surface's colour at the size the compositor gave it.
    void Draw();

    const WaylandGlobals& globals_;
    const WaylandOutput& output_;
    SurfaceEvents& events_;
    wl_surface* surface_ = nullptr;
    zwlr_layer_surface_v1* layer_ = nullptr;
    xdg_surface* windowSurface_ = nullptr;
    xdg_toplevel* toplevel_ = nullptr;
    std::vector<zwp_keyboard_shortcuts_inhibitor_v1*> shortcutInhibitors_;
    // Buffers stay until the surface goes: the compositor may still read one it was given.
    std::vector<wl_buffer*> buffers_;
    wl_callback* frame_ = nullptr;         // asked for with the first picture, until it has shown
    int width_ = 0, height_ = 0;           // as the compositor configured it
    int drawnWidth_ = 0, drawnHeight_ = 0; // as last drawn
    CompanionPicture* picture_ = nullptr;
    std::size_t pictureIndex_ = 0;
    uint64_t shownFrame_ = 0; // the number of the picture's frame on the surface, 0 for none
    // Two, so that one is drawn while the compositor may still read the other.
    std::array<MappedBuffer, 2> pictureBuffers_;
    bool configured_ = false;
    bool clear_ = false;
    bool shown_ = false;
};

} // namespace win16
