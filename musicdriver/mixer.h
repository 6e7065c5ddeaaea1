// What the listener hears of the synths, on one thread: the synth of the song playing, the synths
// of songs that were stopped fading out, and the limiter after them.
//
// Every song gets a synth of its own, made fresh for it, and a stop fades its synth out and
// drops it. FluidSynth's own resets leave state behind (a system reset releases the held notes
// instead of ending them, and voices and reverb keep some of what they last played), so a song
// would sound a little different after each song before it. A fresh synth is the start state,
// and it starts its 64-frame blocks on the song's first frame, so a song sounds the same wherever
// it falls in a playlist. The fade is short enough for a stop to be heard at once, and long
// enough that no step larger than the music's own is heard.
#pragma once

#include "limiter.h"
#include "synth.h"

#include <array>
#include <vector>

namespace k3 {

class Mixer {
  public:
    static constexpr int FadeFrames = 3 * SynthBlock; // 4.4 ms
    // A song whose synth has no voice left is over once its reverb has died away below this:
    // under half the step of a 16-bit sample.
    static constexpr float QuietLevel = 1.0f / 65536;

    Mixer();

    // Renders `frames` frames into the two buffers, replacing what they held.
    void Render(int frames, float* left, float* right);
    // From now on `synth` plays; the one that played before, if any, fades out.
    void Play(Synth* synth);
    // The synth playing now fades out and plays no more.
    void FadeOut();
    // The synth playing now plays no more, at once, when nothing more would be heard of it
    // (Quiet): its reverb is below half a 16-bit step. False when it would still be heard.
    bool DropIfQuiet();
    Synth* Playing() const { return playing_; }
    // A synth whose fade is over, for its owner to delete: null when there is none.
    Synth* TakeFinished();

    // Nothing more will be heard: nothing fades, and the synth playing (if any) has no voice and
    // its reverb is below QuietLevel.
    bool Quiet() const { return fadingCount_ == 0 && (playing_ == nullptr || playingQuiet_); }
    // Nothing plays or fades any more.
    bool Idle() const { return playing_ == nullptr && fadingCount_ == 0; }
    // Nothing fades and the limiter holds nothing: a song that starts now starts from silence.
    bool Silent() const { return fadingCount_ == 0 && limiter_.Silent(); }
    // Back to the state it was made in, when that changes nothing that would be heard.
    void ResetIfSilent();
    // From a fade's start until the limiter has let out the last of it.
    static constexpr int SilenceFrames = FadeFrames + Limiter::Lookahead;

    // The music's level after the limiter (music_level.h), so it only ever turns the music down.
    // It moves to `target` in a straight line, a whole swing taking `glideFrames`, so that no
    // change steps; at 0 the output is exact silence.
    void SetLevel(float target, int glideFrames);
    float Level() const { return level_; }
    static constexpr int SlowGlide = SynthRate; // a time limit, quiet hours: over a second
    static constexpr int QuickGlide = 1024;     // going to sleep: 23 ms

  private:
    struct Fading {
        Synth* synth = nullptr;
        int done = 0; // frames of the fade rendered
    };
    static constexpr int MaxFading = 4;
    static constexpr int MaxFinished = 8;
    static constexpr int ScratchFrames = 4096;

    void Finish(Synth* synth);

    Synth* playing_ = nullptr;
    bool playingQuiet_ = true;
    std::array<Fading, MaxFading> fading_{};
    int fadingCount_ = 0;
    std::array<Synth*, MaxFinished> finished_{};
    int finishedCount_ = 0;
    void ApplyLevel(float* left, float* right, int frames);

    Limiter limiter_;
    float level_ = 1.0f;
    float levelTarget_ = 1.0f;
    float levelStep_ = 1.0f / SlowGlide;
    std::vector<float> scratchLeft_;
    std::vector<float> scratchRight_;
};

} // namespace k3
