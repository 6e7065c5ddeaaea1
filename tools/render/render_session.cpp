/*
 * Renders the songs by moving a virtual clock instead of waiting: Run makes the window, binds the
 * driver and calls Tick until the last song is over or something fails. Playback reports through
 * the globals SongPlaying and LastError, which are checked after each step that may start a song.
 * The run ends in Finish, FailWith or FailOutput, and all three release the driver before they
 * report. File failures and finished files are counted as the difference from before_, the totals
 * taken at the start.
 */
#include "render_session.h"

#include "failure_text.h"
#include "interrupt.h"

#include "driver/music_driver.h"
#include "playback/playback.h"
#include "user/clock.h"
#include "win16.h"

#include <cstdio>

namespace {

constexpr uint64_t TickMicros = 100'000; // the saver's timer

LRESULT RenderWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(window, message, wParam, lParam);
}

HWND MakeSaverWindow() {
    WNDCLASS windowClass{};
    windowClass.lpfnWndProc = RenderWindowProc;
    windowClass.lpszClassName = "KadenzoRenderWindow";
    RegisterClass(&windowClass);
    return CreateWindowEx(0, "KadenzoRenderWindow", "kadenzo-render", WS_POPUP, 0, 0, 1, 1, 0, 0, 0,
                          nullptr);
}

} // namespace

// Widened before multiplying, since 72 minutes is 4,320,000,000 microseconds and would wrap in 32
// bits.
RenderSession::RenderSession(const RenderOptions& options, PrivateRoot& root)
    : options_(options), root_(root), progress_(!options.quiet),
      bound_(static_cast<uint64_t>(options.maxMinutes) * 60'000'000) {}

// Signals are acted on only where this is called, between steps. The root is removed by hand
// first, because a process ended by a signal runs no destructors.
void RenderSession::EndIfAsked() {
    if (const int signal = EndingSignal()) {
        progress_.Clear();
        root_.Remove();
        EndBySignal(signal);
    }
}

bool RenderSession::OutputFailed() const {
    return win16::OutputFileTotals().failed != before_.failed;
}

int RenderSession::Fail(const std::string& text) {
    progress_.Clear();
    std::fprintf(stderr, "%s\n", text.c_str());
    return 1;
}

// Unfinished outputs must go before the driver is released, since releasing it closes the current
// file and could put a partial song in place.
int RenderSession::FailWith(ErrorCode code) {
    win16::RemoveUnfinishedOutputs();
    ReleaseDriver();
    std::string text = ErrorText(code);
    if (IsSongFault(code)) {
        text += "\nkadenzo-render: the song was " + FailedSong(code);
    }
    return Fail(text);
}

// The driver says on stderr why a file could not be written; the tool stops there.
int RenderSession::FailOutput() {
    ReleaseDriver(); // the driver closes the file, and says why it could not be kept
    return Fail("kadenzo-render: stopped, since the output could not be written");
}

RenderSession::Step RenderSession::Tick() {
    win16::AdvanceVirtualClock(TickMicros);
    const uint64_t songMicros = win16::NowMicroseconds() - songStart_;
    progress_.Show(song_, options_.songs, songMicros, bound_);
    const bool over = HIWORD(IsSongOver(SaverWindow)) != 0;
    const bool tooLong = !over && songMicros >= bound_;
    // A song that ends on the very tick that reaches the bound counts as over, not as cut. Either
    // way its time and expected file name are recorded here, and Finish later checks the number of
    // names against the files published.
    if (over || tooLong) {
        musicMicros_ += songMicros;
        written_.push_back(SongOutputPath(options_.output, song_, options_.songs));
        if (tooLong) {
            ++cut_;
            progress_.Clear();
            std::fprintf(stderr,
                         "kadenzo-render: song %u had not ended after %u minutes and was cut "
                         "there (--max-minutes raises the bound)\n",
                         song_, options_.maxMinutes);
        }
        // Returns before PlaybackTick, so that no further song is started after the last one asked
        // for. When an earlier song ends by itself, control falls through to PlaybackTick instead.
        if (song_ == options_.songs) {
            return Step::Done;
        }
        ++song_;
        songStart_ = win16::NowMicroseconds();
        if (tooLong) {
            // The driver does not know the song is over: it is ended here as the end of a song
            // ends it in the saver.
            NextSong();
            if (SongPlaying == 0) {
                failure_ = LastError != NoError ? LastError : ErrorCantOpenSong;
                return Step::Failed;
            }
            return Step::Next;
        }
    }
    PlaybackTick();
    if (LastError != NoError || SongPlaying == 0) {
        // Playback can stop without setting an error; ErrorCantOpenSong then stands in, so that
        // FailWith has a text to print.
        failure_ = LastError != NoError ? LastError : ErrorCantOpenSong;
        return Step::Failed;
    }
    return Step::Next;
}

int RenderSession::Run() {
    SaverWindow = MakeSaverWindow();
    // Both starting values are taken before BindDriver, which already starts the first song; a
    // file that fails during binding would otherwise be missed.
    before_ = win16::OutputFileTotals();
    songStart_ = win16::NowMicroseconds();
    BindDriver();
    EndIfAsked();
    // Looked at before LastError, so an output failure is reported as such and not as a fault of
    // the song.
    if (OutputFailed()) {
        return FailOutput();
    }
    if (LastError != NoError) {
        return FailWith(LastError);
    }
    if (SongPlaying == 0) {
        return FailWith(ErrorCantOpenSong);
    }
    for (;;) {
        EndIfAsked();
        if (OutputFailed()) {
            return FailOutput();
        }
        const Step step = Tick();
        if (step == Step::Done) {
            break;
        }
        if (step == Step::Failed) {
            return FailWith(failure_);
        }
    }
    return Finish();
}

int RenderSession::Finish() {
    // The last song's file is closed only by this release, so the totals must be read after it.
    ReleaseDriver();
    EndIfAsked();
    progress_.Clear();
    // Success is every file put in place by this run, not a file of that name being there: an
    // older one may be.
    const win16::OutputTotals after = win16::OutputFileTotals();
    if (after.failed != before_.failed || after.published - before_.published < written_.size()) {
        std::fprintf(stderr, "kadenzo-render: %s was not written\n",
                     written_.size() == 1 ? written_.front().c_str() : "every song's file");
        return 1;
    }
    if (!options_.quiet) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        char music[32];
        FormatMusicTime(musicMicros_, music, sizeof(music));
        // written_ is not empty here: Tick returns Done only after adding a name.
        std::string files = written_.front();
        if (written_.size() > 1) {
            files += " ... " + written_.back();
        }
        std::fprintf(stderr, "kadenzo-render: %u song%s, %s of music in %.1f s%s -> %s\n",
                     options_.songs, options_.songs == 1 ? "" : "s", music, seconds,
                     cut_ != 0 ? " (some cut)" : "", files.c_str());
    }
    return 0;
}
