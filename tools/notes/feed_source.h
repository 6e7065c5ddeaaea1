// Finding the note feed: the saver's driver names it in $KADENZO_NOTE_FEED. The block is mapped
// read-only and checked before anything in it is read.
#pragma once

#include "k3/note_feed.h"

#include <memory>
#include <string>

namespace notes {

class FeedSource {
  public:
    // The feed named by the environment; failing that, the feed of a saver on the Windows root
    // that $KADENZO_ROOT names (a companion started by a copy of the saver that does not play
    // shows the music of the copy that does); or one that says why there is none.
    static FeedSource FromEnvironment();
    // A feed in /dev/shm of this user's whose writer names `root`.
    static FeedSource ForRoot(const std::string& root);
    // The feed at a shm_open name.
    static FeedSource Open(const std::string& name);
    ~FeedSource();
    FeedSource(FeedSource&& other) noexcept;
    FeedSource& operator=(FeedSource&&) = delete;
    FeedSource(const FeedSource&) = delete;

    // Null when there is no feed to read; Problem() then says why, in words for the picture.
    note_feed::Reader* Reader() { return reader_.get(); }
    const std::string& Problem() const { return problem_; }

  private:
    FeedSource() = default;
    const void* memory_ = nullptr;
    std::size_t size_ = 0;
    std::unique_ptr<note_feed::Reader> reader_;
    std::string problem_;
};

} // namespace notes
