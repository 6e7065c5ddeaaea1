// How the live music shares the sound server with the user's own sound. A screen saver that
// plays over a call, a video or the user's own music is the one that gets switched off, so
// while another program plays, ours keeps still: a stream that starts while ours plays fades it
// out at once, and once every other stream has ended or paused, and stayed so a moment, ours
// plays again. A short sound (a notification) that passes within ShortBreak leaves the song
// where it was and it plays on; after a longer one the song starts over, since picking it up in
// the middle after minutes of someone else's sound is no music at all. Sounds that say they are
// notifications (media.role "event") only duck it and never stop it.
//
// The rules are here, apart from the connection, so that tests can play them through.
#pragma once

#include <chrono>

namespace k3 {

enum class OtherSound {
    Yield,    // ours keeps still while another program plays
    PlayOver, // ours plays whatever else does (K3.INI: PlayOverOthers=1)
};

enum class OtherStream {
    Ignored, // ours, or paused (corked)
    Ducks,   // a notification or a screen reader: ours plays on, quieter
    Yields,  // anything else: ours keeps still while it plays
};

// `role` is the stream's media.role, null when it has none.
OtherStream ClassifyOtherStream(bool ours, bool corked, const char* role);

namespace sharing {

using Clock = std::chrono::steady_clock;

// Quiet this long after the last other stream before ours plays again: a player between two
// tracks, or a tab that pauses and plays again, does not let the saver in.
constexpr std::chrono::milliseconds Settle{1000};
// A break no longer than this (a notification that did not say so) leaves the song where it is.
constexpr std::chrono::milliseconds ShortBreak{2000};
// The fade out and in, in frames at 44.1 kHz: 23 ms, which with the 23 to 70 ms the server
// holds keeps the fade within 100 ms of the other stream's start.
constexpr int FadeFrames = 1024;
constexpr float DuckGain = 0.1f; // -20 dB under a notification

enum class ComeBack {
    Not,       // stays silent
    PlayOn,    // the song goes on where it was
    StartOver, // the song starts again from its start
};

// Ours is silent since `silentSince`; the others have been quiet since `quietSince` (or still
// play, when `othersPlaying`).
ComeBack WhenSilent(Clock::time_point now, Clock::time_point silentSince, bool othersPlaying,
                    Clock::time_point quietSince);

} // namespace sharing

// The output's own gain, moving towards its target by 1/FadeFrames a frame, so that a fade, a
// duck or a return never steps.
class GainRamp {
  public:
    explicit GainRamp(float gain = 1.0f) : gain_(gain), target_(gain) {}
    void Target(float target) { target_ = target; }
    void Set(float gain) { gain_ = target_ = gain; }
    float Gain() const { return gain_; }
    bool Settled() const { return gain_ == target_; }
    // In place, on interleaved stereo frames.
    void Apply(float* frames, int count);

  private:
    float gain_;
    float target_;
};

} // namespace k3
