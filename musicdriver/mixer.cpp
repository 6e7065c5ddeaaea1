/*
 * Renders in chunks: the playing synth goes straight into the output, fading synths are added
 * through the scratch buffers, then the limiter and the level run over the sum. A synth passes
 * from playing_ through fading_ to finished_, or directly to finished_ when it is quiet. The mixer
 * deletes no synth, and finished_ has a fixed size, so the owner must keep collecting with
 * TakeFinished.
 */
#include "mixer.h"

#include <algorithm>
#include <cmath>

namespace k3 {

namespace {

// Reverb and chorus are mixed into the dry signal.
void Process(Synth& synth, int frames, float* left, float* right) {
    float* dry[2] = {left, right};
    float* fx[4] = {left, right, left, right};
    // FluidSynth adds to these buffers instead of replacing their contents, so callers clear them
    // first.
    fluid_synth_process(synth.Handle(), frames, 4, fx, 2, dry);
}

float Peak(const float* left, const float* right, int frames) {
    float peak = 0.0f;
    for (int i = 0; i < frames; ++i) {
        peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    }
    return peak;
}

} // namespace

Mixer::Mixer() : limiter_(SynthRate), scratchLeft_(ScratchFrames), scratchRight_(ScratchFrames) {}

void Mixer::Render(int frames, float* left, float* right) {
    for (int done = 0; done < frames;) {
        const int n = std::min(frames - done, ScratchFrames);
        float* l = left + done;
        float* r = right + done;
        std::fill(l, l + n, 0.0f);
        std::fill(r, r + n, 0.0f);
        if (playing_ != nullptr) {
            Process(*playing_, n, l, r);
            // Measured before the limiter and the level, so music that is merely turned down does
            // not count as quiet.
            playingQuiet_ = playing_->ActiveVoices() == 0 && Peak(l, r, n) < QuietLevel;
        }
        for (int f = 0; f < fadingCount_;) {
            Fading& fade = fading_[f];
            const int part = std::min(n, FadeFrames - fade.done);
            std::fill(scratchLeft_.begin(), scratchLeft_.begin() + part, 0.0f);
            std::fill(scratchRight_.begin(), scratchRight_.begin() + part, 0.0f);
            Process(*fade.synth, part, scratchLeft_.data(), scratchRight_.data());
            for (int i = 0; i < part; ++i) {
                // Falls in a straight line and reaches exactly 0 on the last frame of the fade.
                const float gain = 1.0f - static_cast<float>(fade.done + i + 1) / FadeFrames;
                l[i] += scratchLeft_[i] * gain;
                r[i] += scratchRight_[i] * gain;
            }
            fade.done += part;
            // With finished_ full, the ended fade keeps its slot and is tried again with the next
            // chunk. Otherwise the last fade moves into slot f, which is why f does not advance.
            if (fade.done >= FadeFrames && finishedCount_ < MaxFinished) {
                Finish(fade.synth);
                fading_[f] = fading_[--fadingCount_];
            } else {
                ++f;
            }
        }
        limiter_.Process(l, r, n);
        ApplyLevel(l, r, n);
        done += n;
    }
}

void Mixer::SetLevel(float target, int glideFrames) {
    levelTarget_ = std::clamp(target, 0.0f, 1.0f);
    // The step is for a full swing, so going from 1 to 0.5 with a glide of 1024 takes 512 frames.
    levelStep_ = 1.0f / static_cast<float>(std::max(glideFrames, 1));
}

void Mixer::ApplyLevel(float* left, float* right, int frames) {
    if (level_ == 1.0f && levelTarget_ == 1.0f) {
        return;
    }
    for (int i = 0; i < frames; ++i) {
        if (level_ < levelTarget_) {
            // Clamping to the target makes the level land on it exactly, which the equality test
            // above relies on.
            level_ = std::min(levelTarget_, level_ + levelStep_);
        } else if (level_ > levelTarget_) {
            level_ = std::max(levelTarget_, level_ - levelStep_);
        }
        left[i] *= level_;
        right[i] *= level_;
    }
}

void Mixer::Play(Synth* synth) {
    FadeOut();
    playing_ = synth;
    // Not quiet until Render has measured it; otherwise DropIfQuiet could discard a new song
    // before its first frame.
    playingQuiet_ = false;
}

void Mixer::FadeOut() {
    if (playing_ == nullptr) {
        return;
    }
    if (fadingCount_ == MaxFading) {
        // Songs stopped faster than they fade: the oldest fade is cut short.
        Fading* oldest =
            std::max_element(fading_.begin(), fading_.end(),
                             [](const Fading& a, const Fading& b) { return a.done < b.done; });
        oldest->done = FadeFrames;
        if (finishedCount_ < MaxFinished) {
            Finish(oldest->synth);
            *oldest = fading_[--fadingCount_];
        }
    }
    if (fadingCount_ < MaxFading) {
        fading_[fadingCount_++] = {playing_, 0};
        playing_ = nullptr;
    }
}

bool Mixer::DropIfQuiet() {
    // A full finished_ also gives false, with nothing changed, so the call can be repeated later.
    if (!Quiet() || finishedCount_ == MaxFinished) {
        return false;
    }
    if (playing_ != nullptr) {
        Finish(playing_);
        playing_ = nullptr;
    }
    limiter_.Reset(); // what it holds is below QuietLevel too
    return true;
}

// Does not check for room: callers compare finishedCount_ with MaxFinished first.
void Mixer::Finish(Synth* synth) {
    finished_[finishedCount_++] = synth;
}

Synth* Mixer::TakeFinished() {
    return finishedCount_ == 0 ? nullptr : finished_[--finishedCount_];
}

void Mixer::ResetIfSilent() {
    if (Silent()) {
        limiter_.Reset();
    }
}

} // namespace k3
