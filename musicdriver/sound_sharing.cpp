/*
 * Decides, from states and times the caller passes in, how ours reacts to other streams, and
 * applies the resulting gain to the samples.
 */
#include "sound_sharing.h"

#include <algorithm>
#include <strings.h>

namespace k3 {

OtherStream ClassifyOtherStream(bool ours, bool corked, const char* role) {
    // Tested before the role, so even a paused notification does not duck.
    if (ours || corked) {
        return OtherStream::Ignored;
    }
    // PulseAudio's names for notification sounds and screen readers, and PipeWire's.
    static constexpr const char* Ducking[] = {"event", "notification", "a11y", "accessibility"};
    if (role != nullptr) {
        for (const char* name : Ducking) {
            if (strcasecmp(role, name) == 0) {
                return OtherStream::Ducks;
            }
        }
    }
    return OtherStream::Yields;
}

namespace sharing {

ComeBack WhenSilent(Clock::time_point now, Clock::time_point silentSince, bool othersPlaying,
                    Clock::time_point quietSince) {
    if (othersPlaying || now - quietSince < Settle) {
        return ComeBack::Not;
    }
    // The break ends at quietSince, so the Settle wait is not counted: silent at 10 s and quiet at
    // 11.5 s plays on, from 12.5 s.
    return quietSince - silentSince <= ShortBreak ? ComeBack::PlayOn : ComeBack::StartOver;
}

} // namespace sharing

void GainRamp::Apply(float* frames, int count) {
    if (Settled()) {
        if (gain_ != 1.0f) {
            std::for_each(frames, frames + 2 * count, [g = gain_](float& s) { s *= g; });
        }
        return;
    }
    constexpr float Step = 1.0f / sharing::FadeFrames;
    for (int i = 0; i < count; ++i) {
        // The clamp lands exactly on the target, which Settled's equality test needs.
        gain_ = gain_ < target_ ? std::min(gain_ + Step, target_) : std::max(gain_ - Step, target_);
        frames[2 * i] *= gain_;
        frames[2 * i + 1] *= gain_;
    }
}

} // namespace k3
