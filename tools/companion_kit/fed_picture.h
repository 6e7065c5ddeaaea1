// A companion's picture in a picture feed (k3/picture_feed.h) that the saver handed down, as on
// a Wayland session, where no window of the saver's can be drawn in. The companion draws into
// plain pixels, one area per output, at its own frame rate; the saver shows each area on its
// output. There is no display and no input here: the saver holds the keyboard and the pointer,
// and ends us with the rest of what it started.
#pragma once

#include "monitor_areas.h"
#include "pixel_canvas.h"

#include "k3/picture_feed.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace companion {

// The feed's descriptor as $KADENZO_PICTURE_FEED names it: nullopt when it is not set; -1 when
// it names no descriptor.
std::optional<int> PictureFeedDescriptor();

// The feed mapped for drawing, once Check has found it fit.
class PictureFeed {
  public:
    // nullptr with the reason in *why when the descriptor holds no feed this companion can draw in.
    static std::unique_ptr<PictureFeed> Map(int fd, std::string* why);
    ~PictureFeed();
    PictureFeed(const PictureFeed&) = delete;
    PictureFeed& operator=(const PictureFeed&) = delete;
    picture_feed::Writer& Writer() { return *writer_; }

  private:
    PictureFeed() = default;
    void* memory_ = nullptr;
    std::size_t size_ = 0;
    std::unique_ptr<picture_feed::Writer> writer_;
};

class FedPicture {
  public:
    virtual ~FedPicture() = default;
    // The saver's outputs, in the canvas's coordinates, on starting and after each change.
    virtual void Layout(const std::vector<Area>& areas) = 0;
    // Draws the frame with `painter` on the canvas, width x height.
    virtual void Draw(Painter& painter, int width, int height) = 0;
    // After the frame has been handed to the saver.
    virtual void Published() {}
};

using MakeFedPicture = std::function<std::unique_ptr<FedPicture>()>;

// Draws a frame every frameSeconds into the feed on descriptor fd until a signal or the saver's
// end. 1 when fd holds no feed.
int RunInPictureFeed(int fd, double frameSeconds, const MakeFedPicture& make);

// One frame: the layout followed, drawn and published. What RunInPictureFeed does each time.
void DrawFrame(picture_feed::Writer& writer, FedPicture& picture, Painter& painter);

} // namespace companion
