// The saver's end of a picture feed (k3/picture_feed.h): on a screen that a companion cannot draw
// in (a Wayland session), the saver makes the feed for its outputs, the companion inherits it and
// draws there, and the backend copies each output's part onto that output's surface.
#pragma once

#include "k3/picture_feed.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace win16 {

class CompanionPicture {
  public:
    // A sealed, nameless shared memory laid out for outputs of these sizes (in pixels, in the
    // backend's order of outputs); nullptr with the reason in *why when the system gives none.
    static std::unique_ptr<CompanionPicture> Create(const std::vector<picture_feed::Size>& outputs,
                                                    std::string* why);
    ~CompanionPicture();
    CompanionPicture(const CompanionPicture&) = delete;
    CompanionPicture& operator=(const CompanionPicture&) = delete;

    // The descriptor a started companion inherits (close-on-exec in this process).
    int Descriptor() const { return fd_; }

    // Outputs came or went: the companion draws for the new layout from its next frame on.
    void SetOutputs(const std::vector<picture_feed::Size>& outputs);
    // How many outputs have an area; outputs past it stay black.
    std::size_t Outputs() const { return reader_->Current().areaCount; }

    // Copies output `index`'s part of the newest whole frame into `pixels` (XRGB8888, `stride`
    // bytes a row, at least that output's size) when it is newer than *shown, which then names
    // it. It never waits; Copied is the only answer after which the surface has to be damaged.
    picture_feed::Take CopyOutput(std::size_t index, void* pixels, std::size_t stride,
                                  uint64_t* shown);
    // The same into a buffer that holds an earlier frame, *held naming it (0: none of ours, as a
    // new buffer): only the tiles that changed since are copied, and *changed is the part of the
    // output they cover, for wl_surface_damage_buffer. Keep one `held` per buffer you attach.
    picture_feed::Take CopyOutputChanges(std::size_t index, void* pixels, std::size_t stride,
                                         uint64_t* held, picture_feed::Area* changed);

  private:
    CompanionPicture() = default;
    int fd_ = -1;
    picture_feed::Block* block_ = nullptr;
    std::unique_ptr<picture_feed::Reader> reader_;
};

} // namespace win16
