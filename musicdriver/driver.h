// The driver as the program sees it: one client window at a time, the two record queues, and an
// output chosen in K3.INI. Every call first brings the output up to the present: offline
// outputs render up to the layer's clock (real or virtual), the live output is topped up ahead
// of the audio thread.
#pragma once

#include "note_feed_writer.h"
#include "sequencer.h"
#include "settings.h"
#include "sink.h"
#include "synth.h"
#include "win16types.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace k3 {

class LiveSink;
class SleepWatch;

class Driver {
  public:
    Driver();
    ~Driver(); // discards an output that Shutdown did not finish: no file I/O here

    [[nodiscard]] bool OpenDevice(); // false, with a message on stderr, when no output can be made
    // Releases everything: the client, the queues, the output. False (the sink having said why on
    // stderr) when an output file could not be finished.
    [[nodiscard]] bool Shutdown();

    [[nodiscard]] bool Attach(HWND window);
    void Detach(HWND window);
    bool EventQueueFull();
    bool ConductorQueueFull();
    void QueueEvent(HWND window, DWORD record, WORD track);
    void QueueConductor(HWND window, DWORD record);
    [[nodiscard]] bool StartPlay(HWND window, const StartSettings& settings);
    void StopPlay(HWND window);
    bool IsSongOver(HWND window);

    bool DeviceOpen() const { return opened_; }
    const DriverSettings& Settings() const { return settings_; }

  private:
    bool Serves(HWND window) const { return window != 0 && window == client_; }
    bool MakeOutput();
    void OpenFeed();
    uint64_t NowFrame() const;
    void Pump();
    void EndSong();
    void OpenLiveOutput();
    void TapFeed();
    void BalanceFont(Synth& first, SynthOptions& options);
    void UseMeasuredBalance();
    void StopMeasuring();
    void SayLevel();
    void FallAsleep(); // on the sleep watch's thread

    DriverSettings settings_;
    Sequencer sequencer_;
    // Before the output, so that it outlives the audio thread that writes to it.
    std::unique_ptr<SharedNoteFeed> feed_;
    uint32_t lastPlace_ = 0; // the last song's place in its playlist
    std::unique_ptr<Sink> sink_;
    LiveSink* live_ = nullptr; // the sink, when it plays live
    bool opened_ = false;      // OpenDevice succeeded; the live sink may still wait for music
    // Live, the output opens at the first song: until then the synth waits here, and no stream
    // stands open in the desktop's sound indicator while nothing plays.
    std::unique_ptr<Synth> waitingSynth_;
    SynthOptions waitingOptions_;
    HWND client_ = 0;
    bool songBegun_ = false;
    bool cutShort_ = false; // the live output fell silent mid-song: the song is over
    uint64_t epochMicros_ = 0;
    uint64_t runStartMicros_ = 0; // on the layer's clock, from OpenDevice: the saver run's start
    int64_t runStartWall_ = 0;    // the same moment, in seconds of the real time of day
    // Live, a font not measured yet is measured on a thread of its own, so the saver starts at
    // once; the songs after the measurement play balanced.
    std::thread measuring_;
    std::atomic<bool> stopMeasuring_{false};
    std::mutex measuredLock_;
    std::shared_ptr<const FontBalance> measured_; // under measuredLock_, until it is used
    // Live, the machine's sleep silences the music for the rest of the run. The watch's thread
    // reaches the live sink under liveLock_, which the program's thread holds only to change it.
    std::unique_ptr<SleepWatch> sleepWatch_;
    std::mutex liveLock_;
    std::atomic<bool> asleep_{false};
};

} // namespace k3
