#include "driver.h"
#include "problem_fixes.h"
#include "problem_lines.h"

#include "feed_tap.h"
#include "font_balance.h"
#include "kernel/host.h"
#include "live_sink.h"
#include "loudness_cache.h"
#include "midi_file_sink.h"
#include "null_sink.h"
#include "sleep_watch.h"
#include "song_length.h"
#include "song_title.h"
#include "user/clock.h"
#include "wave_sink.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace k3 {

namespace {

// The live output keeps half a second of messages ahead of the audio thread: the program calls
// every 100 ms, so a late tick or two never leaves the synth without its next notes.
constexpr uint64_t LiveLookahead = SynthRate / 2;
// A song starts a little after the audio thread's position, so its first notes are not late.
constexpr uint64_t LiveStartDelay = SynthRate / 50;
// FluidSynth's render threads meet at every block that holds a message, and a dense song has
// one every few blocks: measured on dense and sparse songs with a small and a large SoundFont
// (bench/render_vs_fluidsynth.sh), two threads take less CPU in all than FluidSynth's own file
// renderer on one and save up to a third of the wall time that one thread takes, three already
// take more CPU than that renderer on a dense song, and more save no further wall time.
constexpr unsigned RenderThreads = 2;
// After the end of its data a song is over once the synth is quiet, or this long at the most.
constexpr uint64_t MaxTail = 2 * SynthRate;
// With no sound device the music goes to a WAV file that nobody asked for, all night long: it
// holds the latest song only, and of that the first hour (about 635 MB), so the disk it takes is
// bounded whatever plays.
constexpr uint64_t FallbackMinutes = 60;
constexpr WaveLimits FallbackLimits{FallbackMinutes * 60 * SynthRate * WaveFrameBytes, true};
constexpr double MaxGain = 10.0; // the most FluidSynth takes
constexpr int SleepWaitMillis = 1000;

} // namespace

Driver::Driver() : sequencer_(SynthRate) {}

Driver::~Driver() {
    StopMeasuring();
    sleepWatch_.reset(); // its thread reaches for what is destroyed below
}

bool Driver::OpenDevice() {
    if (opened_) {
        return true;
    }
    settings_ = ReadDriverSettings();
    epochMicros_ = win16::NowMicroseconds();
    runStartMicros_ = epochMicros_;
    runStartWall_ = ::time(nullptr);
    if (!MakeOutput()) {
        return false;
    }
    OpenFeed();
    if (settings_.output == OutputKind::Synth &&
        win16::CurrentClockKind() != win16::ClockKind::Virtual) {
        sleepWatch_ = SleepWatch::Start([this] { FallAsleep(); });
    }
    return true;
}

void Driver::FallAsleep() {
    asleep_.store(true);
    const std::lock_guard hold(liveLock_);
    if (live_ == nullptr) {
        return; // the music has not begun; it will begin silent
    }
    live_->Sleep();
    // The fade and what the server holds take under 100 ms; logind waits for us a few seconds
    // at the most, and a server that has stopped answering is not waited for past this.
    for (int waited = 0; waited < SleepWaitMillis && !live_->Asleep(); waited += 5) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The feed is named to the programs the layer starts from now on (the saver's companion among
// them); a saver whose feed cannot be made plays all the same.
void Driver::OpenFeed() {
    if (!settings_.noteFeed) {
        return;
    }
    feed_ = SharedNoteFeed::Create(SynthRate, win16::RootFolder());
    if (!feed_) {
        return;
    }
    feed_->Writer().SetVisualOffset(int64_t{settings_.visualOffsetMs} * 1'000'000);
    win16::InheritVariable(note_feed::EnvironmentName, feed_->Name());
    TapFeed();
}

// The feed hears the sink once there is one: at once for a file, at the first song live.
void Driver::TapFeed() {
    if (!feed_ || !sink_) {
        return;
    }
    sink_ = std::make_unique<FeedTap>(std::move(sink_), feed_->Writer(), live_ == nullptr);
    if (live_ != nullptr) {
        live_->UseFeed(&feed_->Writer());
    }
}

bool Driver::MakeOutput() {
    switch (settings_.output) {
    case OutputKind::Null:
        sink_ = std::make_unique<NullSink>();
        opened_ = true;
        return true;
    case OutputKind::MidiFile:
        sink_ = std::make_unique<MidiFileSink>(settings_.midiFile);
        opened_ = true;
        return true;
    case OutputKind::WaveFile:
    case OutputKind::Synth:
        break;
    }
    SynthOptions options{settings_.soundFont, settings_.gain};
    if (win16::CurrentClockKind() == win16::ClockKind::Virtual) {
        // Rendering as fast as the machine goes, on threads whose voices sum to the same
        // samples. Live, one thread keeps up easily and leaves the user's processors alone.
        options.threads =
            static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, RenderThreads));
    }
    // What is wrong with the font and where it is chosen, said in one line.
    std::unique_ptr<Synth> synth = Synth::Create(options, SoundFontFix(settings_.iniFile).c_str());
    if (!synth) {
        return false;
    }
    // Measured once the font is known to play, so that a bad font is said in the words above.
    if (settings_.matchLoudness) {
        BalanceFont(*synth, options);
    }
    opened_ = true;
    if (settings_.output == OutputKind::Synth) {
        // The file is written only once a song plays into it, and a saver whose song cannot
        // play writes none, so the notice says so rather than send the user looking for it.
        if (win16::CurrentClockKind() == win16::ClockKind::Virtual) {
            SayProblem("K3_MULTI: on the virtual clock no audio device can keep time; the "
                       "music goes to %s instead, once a song plays\n",
                       settings_.waveFile.c_str());
        } else {
            // The SoundFont is read now, so a font that cannot play is said at once; the sound
            // device waits for the first song (OpenLiveOutput).
            waitingSynth_ = std::move(synth);
            waitingOptions_ = options;
            return true;
        }
    }
    sink_ = std::make_unique<WaveSink>(std::move(synth), options, settings_.waveFile,
                                       settings_.output == OutputKind::Synth ? FallbackLimits
                                                                             : WaveLimits{});
    return true;
}

namespace {

double BalancedGain(double userGain, const FontBalance& balance) {
    return std::min(userGain * balance.gain / MeasureGain, MaxGain);
}

} // namespace

// A font already in the cache, or any font on the virtual clock (where nobody waits and the
// output must not depend on a thread's timing), is balanced at once; on the real clock, whatever
// the output, a font that must be measured first is measured on a thread while the music starts
// at the font's own level, since the program's thread must see the first key.
void Driver::BalanceFont(Synth& first, SynthOptions& options) {
    const bool live = win16::CurrentClockKind() != win16::ClockKind::Virtual;
    if (!live || CachedLoudness(settings_.soundFont)) {
        options.balance = BalanceOfFont(settings_.soundFont);
        if (options.balance) {
            options.gain = BalancedGain(settings_.gain, *options.balance);
            first.UseBalance(options.balance, options.gain);
        }
        return;
    }
    stopMeasuring_.store(false);
    measuring_ = std::thread([this, font = settings_.soundFont] {
        std::shared_ptr<const FontBalance> balance = BalanceOfFont(font, &stopMeasuring_);
        const std::lock_guard hold(measuredLock_);
        measured_ = std::move(balance);
    });
}

void Driver::UseMeasuredBalance() {
    std::shared_ptr<const FontBalance> balance;
    {
        const std::lock_guard hold(measuredLock_);
        balance = std::move(measured_);
    }
    if (!balance) {
        return;
    }
    const double gain = BalancedGain(settings_.gain, *balance);
    if (sink_) {
        sink_->UseBalance(balance, gain);
    } else if (waitingSynth_) {
        waitingOptions_.balance = balance;
        waitingOptions_.gain = gain;
        waitingSynth_->UseBalance(balance, gain);
    }
}

void Driver::StopMeasuring() {
    if (measuring_.joinable()) {
        stopMeasuring_.store(true);
        measuring_.join();
    }
}

void Driver::OpenLiveOutput() {
    if (sink_ || !waitingSynth_) {
        return;
    }
    std::string notOpened;
    if (std::unique_ptr<LiveSink> live =
            LiveSink::Create(waitingSynth_, waitingOptions_, settings_.audioDriver,
                             settings_.otherSound, notOpened)) {
        live_ = live.get();
        sink_ = std::move(live);
    } else {
        SayProblem("K3_MULTI: no usable audio device%s%s%s; the music goes to %s instead, which "
                   "nobody hears; %s\n",
                   notOpened.empty() ? "" : " (", notOpened.c_str(), notOpened.empty() ? "" : ")",
                   settings_.waveFile.c_str(), NoSoundFix);
        // From the device's clock to the plain one: the wave sink's frames count from now.
        epochMicros_ = win16::NowMicroseconds();
        sink_ = std::make_unique<WaveSink>(std::move(waitingSynth_), waitingOptions_,
                                           settings_.waveFile, FallbackLimits);
    }
    TapFeed();
}

bool Driver::Shutdown() {
    StopMeasuring();
    sleepWatch_.reset();
    if (client_ != 0) {
        Detach(client_);
    }
    const bool closed = !sink_ || sink_->Close();
    {
        const std::lock_guard hold(liveLock_);
        live_ = nullptr;
    }
    sink_.reset();
    if (feed_) {
        win16::InheritVariable(note_feed::EnvironmentName, std::nullopt);
        feed_.reset();
    }
    waitingSynth_.reset();
    opened_ = false;
    return closed;
}

uint64_t Driver::NowFrame() const {
    if (live_ != nullptr) {
        return live_->PlayedFrame();
    }
    const uint64_t micros = win16::NowMicroseconds() - epochMicros_;
    return static_cast<uint64_t>(static_cast<unsigned __int128>(micros) * SynthRate / 1'000'000);
}

void Driver::Pump() {
    if (!sink_) {
        return;
    }
    const uint64_t now = NowFrame();
    sequencer_.Advance(live_ != nullptr ? now + LiveLookahead : now, *sink_);
    SayLevel();
    sink_->RenderTo(now);
    if (feed_ && live_ == nullptr) {
        // Offline, a frame is due when the layer's clock reaches it; the live output keeps the
        // feed's clock itself, from the sound card's position.
        timespec monotonic{};
        clock_gettime(CLOCK_MONOTONIC, &monotonic);
        feed_->Writer().Clock(now, int64_t{monotonic.tv_sec} * 1'000'000'000 + monotonic.tv_nsec);
    }
    // After others' sound or a lost server the song is not picked up in its middle: the program
    // is told it is over and starts a song from its start, as after any song.
    if (live_ != nullptr && live_->SongCutShort() && songBegun_) {
        cutShort_ = true;
    }
}

// The time of day goes by the layer's clock from the run's start, so that a run on the virtual
// clock meets its quiet hours as a real one would.
void Driver::SayLevel() {
    const double runSeconds = static_cast<double>(win16::NowMicroseconds() - runStartMicros_) / 1e6;
    const time_t wall = static_cast<time_t>(runStartWall_ + static_cast<int64_t>(runSeconds));
    tm local{};
    localtime_r(&wall, &local);
    const int secondOfDay = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    MusicLevel level = LevelAt(settings_.limits, runSeconds, secondOfDay);
    if (settings_.silentWhileMonitorOff && win16::MonitorPoweredOff()) {
        level = {0.0f, true};
    }
    sink_->Level(level);
}

bool Driver::Attach(HWND window) {
    if (window == 0 || (client_ != 0 && client_ != window)) {
        return false;
    }
    client_ = window;
    return true;
}

void Driver::Detach(HWND window) {
    if (!Serves(window)) {
        return;
    }
    StopPlay(window);
    client_ = 0;
}

bool Driver::EventQueueFull() {
    Pump();
    return !opened_ || sequencer_.EventQueueFull();
}

bool Driver::ConductorQueueFull() {
    Pump();
    return !opened_ || sequencer_.ConductorQueueFull();
}

void Driver::QueueEvent(HWND window, DWORD record, WORD track) {
    if (Serves(window) && opened_) {
        sequencer_.QueueEvent(record, track);
    }
}

void Driver::QueueConductor(HWND window, DWORD record) {
    if (Serves(window) && opened_) {
        sequencer_.QueueConductor(record);
    }
}

bool Driver::StartPlay(HWND window, const StartSettings& settings) {
    if (!Serves(window) || !opened_) {
        return false;
    }
    UseMeasuredBalance();
    OpenLiveOutput();
    Pump();
    if (songBegun_) {
        // A song started over the one playing ends it as a stop would.
        sink_->Silence(NowFrame());
        EndSong();
    }
    sequencer_.ForEachQueuedMessage([this](const MidiMessage& m) { sink_->Upcoming(m); });
    const uint64_t origin =
        sink_->PrepareSong(NowFrame() + (live_ != nullptr ? LiveStartDelay : 0));
    sequencer_.ClearDefects();
    if (feed_) {
        const SongTitle title = TitleOfSongAboutToPlay(lastPlace_);
        lastPlace_ = title.place;
        const uint64_t micros = SongFileLengthMicros(win16::LastFileOpenedForReading());
        feed_->Writer().BeginSong({origin, title.name, title.place, title.count, settings.bpm,
                                   settings.beatsPerBar, settings.clocksPerBeat,
                                   static_cast<uint64_t>(static_cast<unsigned __int128>(micros) *
                                                         SynthRate / 1'000'000)});
    }
    sink_->BeginSong();
    songBegun_ = true;
    sequencer_.Start(origin, settings);
    Pump();
    return true;
}

void Driver::StopPlay(HWND window) {
    if (!Serves(window) || !opened_) {
        return;
    }
    Pump();
    sequencer_.Stop();
    if (sink_) {
        sink_->Silence(NowFrame());
    }
    if (songBegun_) {
        EndSong();
    }
}

void Driver::EndSong() {
    songBegun_ = false;
    cutShort_ = false;
    sink_->EndSong();
    if (feed_) {
        feed_->Writer().EndSong(NowFrame());
    }
    const RecordDefects& d = sequencer_.Defects();
    if (d.Total() != 0) {
        SayProblem("K3_MULTI: the song's records had faults, skipped or mended: %u timing "
                   "bytes, %u non-channel messages, %u data bytes, %u zero tempi, %u unknown "
                   "commands, %u records beyond a full queue\n",
                   d.badTimingByte, d.notChannelMessage, d.badDataByte, d.zeroTempo,
                   d.unknownCommand, d.queueOverflow);
    }
}

bool Driver::IsSongOver(HWND window) {
    if (!Serves(window) || !sink_) {
        return true; // nothing plays for this window
    }
    Pump();
    if (!sequencer_.Playing() || cutShort_) {
        return true;
    }
    if (!sequencer_.Ended()) {
        return false;
    }
    const uint64_t now = NowFrame();
    const uint64_t end = sequencer_.EndFrame();
    return (now >= end && sink_->Quiet()) || now >= end + MaxTail;
}

} // namespace k3
