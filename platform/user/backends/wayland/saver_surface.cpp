#include "user/backends/wayland/saver_surface.h"
#include "user/backends/wayland/solid_buffer.h"
#include "user/companion_picture.h"

#include <cstdint>

namespace win16 {
namespace {

constexpr uint32_t Black = 0xFF000000;
constexpr uint32_t Transparent = 0x00000000;
// The name compositors' rules know the saver's layer surfaces and windows by.
constexpr const char* SurfaceName = "kadenzo-saver";

} // namespace

const zwlr_layer_surface_v1_listener SaverSurface::LayerListener{LayerConfigure, LayerClosed};
const xdg_surface_listener SaverSurface::WindowSurfaceListener{WindowConfigure};
const xdg_toplevel_listener SaverSurface::ToplevelListener{
    .configure = ToplevelConfigure,
    .close = ToplevelClose,
    .configure_bounds = nullptr, // not sent to the version bound
    .wm_capabilities = nullptr,
};
const wl_callback_listener SaverSurface::FrameListener{FrameDone};
const wl_buffer_listener SaverSurface::PictureBufferListener{BufferReleased};

SaverSurface::SaverSurface(const WaylandGlobals& globals, const WaylandOutput& output,
                           const std::vector<wl_seat*>& seats, SurfaceEvents& events)
    : globals_(globals), output_(output), events_(events) {
    surface_ = wl_compositor_create_surface(globals_.compositor);
    if (globals_.layerShell != nullptr) {
        MakeLayerSurface();
    } else {
        MakeWindow(seats);
    }
    // The first commit, without a buffer, asks the compositor for the surface's size.
    wl_surface_commit(surface_);
}

SaverSurface::~SaverSurface() {
    if (frame_ != nullptr) {
        wl_callback_destroy(frame_);
    }
    for (zwp_keyboard_shortcuts_inhibitor_v1* inhibitor : shortcutInhibitors_) {
        zwp_keyboard_shortcuts_inhibitor_v1_destroy(inhibitor);
    }
    if (layer_ != nullptr) {
        zwlr_layer_surface_v1_destroy(layer_);
    }
    if (toplevel_ != nullptr) {
        xdg_toplevel_destroy(toplevel_);
    }
    if (windowSurface_ != nullptr) {
        xdg_surface_destroy(windowSurface_);
    }
    wl_surface_destroy(surface_);
    for (wl_buffer* buffer : buffers_) {
        wl_buffer_destroy(buffer);
    }
    for (MappedBuffer& buffer : pictureBuffers_) {
        FreeMappedBuffer(buffer);
    }
}

picture_feed::Size SaverSurface::PictureSize() const {
    return picture_feed::Size{static_cast<uint32_t>(output_.width),
                              static_cast<uint32_t>(output_.height)};
}

void SaverSurface::ShowPicture(CompanionPicture* picture, std::size_t index) {
    picture_ = picture;
    pictureIndex_ = index;
    shownFrame_ = 0; // a new layout: its first frame is newer than anything shown
    for (MappedBuffer& buffer : pictureBuffers_) {
        buffer.held = 0; // and what they hold is of the old one
    }
}

void SaverSurface::TakeFrame() {
    if (picture_ == nullptr || clear_ || !configured_ || pictureIndex_ >= picture_->Outputs()) {
        return;
    }
    picture_feed::Size size = PictureSize();
    int width = static_cast<int>(size.width), height = static_cast<int>(size.height);
    MappedBuffer* free = nullptr;
    for (MappedBuffer& buffer : pictureBuffers_) {
        if (!buffer.busy) {
            free = &buffer;
            break;
        }
    }
    if (free == nullptr) {
        return;
    }
    if (free->buffer == nullptr || free->width != width || free->height != height) {
        FreeMappedBuffer(*free);
        *free = MakeMappedBuffer(globals_.shm, width, height);
        if (free->buffer == nullptr) {
            return; // no shared memory: the surface keeps what it shows
        }
        wl_buffer_add_listener(free->buffer, &PictureBufferListener, free);
    }
    // Only the tiles that changed since the frame this buffer holds are copied, and only they are
    // the compositor's to take again.
    picture_feed::Area changed;
    if (picture_->CopyOutputChanges(pictureIndex_, free->pixels, free->stride, &free->held,
                                    &changed) != picture_feed::Take::Copied ||
        free->held == shownFrame_) {
        return;
    }
    if (changed.width == 0 || changed.height == 0) {
        shownFrame_ = free->held; // nothing of this output changed: what shows is that frame
        return;
    }
    shownFrame_ = free->held;
    free->busy = true;
    wl_surface_attach(surface_, free->buffer, 0, 0);
    wl_surface_damage(surface_, static_cast<int32_t>(changed.x), static_cast<int32_t>(changed.y),
                      static_cast<int32_t>(changed.width), static_cast<int32_t>(changed.height));
    wl_surface_commit(surface_);
    // The black buffer is drawn again only when the compositor gives the surface a new size.
    drawnWidth_ = width;
    drawnHeight_ = height;
}

void SaverSurface::BufferReleased(void* data, wl_buffer*) {
    static_cast<MappedBuffer*>(data)->busy = false;
}

void SaverSurface::MakeLayerSurface() {
    layer_ = zwlr_layer_shell_v1_get_layer_surface(globals_.layerShell, surface_, output_.output,
                                                   ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, SurfaceName);
    // Held to all four edges at size 0: as large as the output, whatever its size becomes.
    zwlr_layer_surface_v1_set_anchor(
        layer_, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                    ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_size(layer_, 0, 0);
    // Over the panels' reserved room too, rather than beside it.
    zwlr_layer_surface_v1_set_exclusive_zone(layer_, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(
        layer_, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
    zwlr_layer_surface_v1_add_listener(layer_, &LayerListener, this);
}

void SaverSurface::MakeWindow(const std::vector<wl_seat*>& seats) {
    windowSurface_ = xdg_wm_base_get_xdg_surface(globals_.windowManager, surface_);
    xdg_surface_add_listener(windowSurface_, &WindowSurfaceListener, this);
    toplevel_ = xdg_surface_get_toplevel(windowSurface_);
    xdg_toplevel_add_listener(toplevel_, &ToplevelListener, this);
    xdg_toplevel_set_title(toplevel_, SurfaceName);
    xdg_toplevel_set_app_id(toplevel_, SurfaceName);
    xdg_toplevel_set_fullscreen(toplevel_, output_.output);
    for (wl_seat* seat : seats) {
        InhibitShortcuts(seat);
    }
}

void SaverSurface::InhibitShortcuts(wl_seat* seat) {
    if (globals_.shortcutsInhibitor == nullptr || toplevel_ == nullptr) {
        return; // a layer surface with the keyboard exclusively its own needs none
    }
    shortcutInhibitors_.push_back(zwp_keyboard_shortcuts_inhibit_manager_v1_inhibit_shortcuts(
        globals_.shortcutsInhibitor, surface_, seat));
}

void SaverSurface::Clear() {
    clear_ = true;
    drawnWidth_ = drawnHeight_ = 0;
    Draw();
}

void SaverSurface::Draw() {
    if (!configured_) {
        return;
    }
    int width = width_ > 0 ? width_ : output_.width;
    int height = height_ > 0 ? height_ : output_.height;
    if (width <= 0 || height <= 0 || (width == drawnWidth_ && height == drawnHeight_)) {
        return;
    }
    uint32_t colour = clear_ ? Transparent : Black;
    // A whole buffer of the output's size: a single pixel stretched by the viewporter leaves an
    // edge of what lies below showing on some compositors' renderers.
    wl_buffer* buffer = SolidBuffer(globals_.shm, width, height, colour);
    if (buffer == nullptr) {
        return; // no shared memory: the surface stays as it was
    }
    buffers_.push_back(buffer);
    drawnWidth_ = width;
    drawnHeight_ = height;
    wl_surface_attach(surface_, buffer, 0, 0);
    wl_surface_damage(surface_, 0, 0, width, height);
    if (!shown_ && frame_ == nullptr) {
        frame_ = wl_surface_frame(surface_);
        wl_callback_add_listener(frame_, &FrameListener, this);
    }
    wl_surface_commit(surface_);
}

void SaverSurface::LayerConfigure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial,
                                  uint32_t width, uint32_t height) {
    auto* self = static_cast<SaverSurface*>(data);
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    self->width_ = static_cast<int>(width);
    self->height_ = static_cast<int>(height);
    self->configured_ = true;
    self->Draw();
}

void SaverSurface::LayerClosed(void* data, zwlr_layer_surface_v1*) {
    auto* self = static_cast<SaverSurface*>(data);
    self->events_.SurfaceClosed(*self);
}

void SaverSurface::ToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height,
                                     wl_array*) {
    auto* self = static_cast<SaverSurface*>(data);
    self->width_ = width;
    self->height_ = height;
}

void SaverSurface::WindowConfigure(void* data, xdg_surface* windowSurface, uint32_t serial) {
    auto* self = static_cast<SaverSurface*>(data);
    xdg_surface_ack_configure(windowSurface, serial);
    self->configured_ = true;
    self->Draw();
}

void SaverSurface::ToplevelClose(void* data, xdg_toplevel*) {
    static_cast<SaverSurface*>(data)->events_.CloseAsked();
}

void SaverSurface::FrameDone(void* data, wl_callback* callback, uint32_t) {
    auto* self = static_cast<SaverSurface*>(data);
    wl_callback_destroy(callback);
    self->frame_ = nullptr;
    self->shown_ = true;
}

} // namespace win16
