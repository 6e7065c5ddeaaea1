// kadenzo-render: plays a song through the real program (BindDriver, StartSong, PlaybackTick,
// StopSong, ReleaseDriver) and the real K3_MULTI.DLL on the virtual clock, 100 ms ticks as fast
// as the machine goes, with the driver writing a WAV file or a Standard MIDI File.
#include "interrupt.h"
#include "options.h"
#include "private_root.h"
#include "progress.h"

#include "driver/music_driver.h"
#include "kernel/host.h"
#include "kernel/output_file.h"
#include "playback/playback.h"
#include "scrnsave/scrnsave.h"
#include "songfiles/song_file.h"
#include "user/clock.h"
#include "win16.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr uint64_t TickMicros = 100'000; // the saver's timer

LRESULT RenderWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(window, message, wParam, lParam);
}

// The program's own text for its error code, as its string table holds it.
std::string ErrorText(ErrorCode code) {
    char text[256];
    const UINT id = ErrorTextId(code);
    if (LoadString(0, id, text, sizeof(text)) == 0) {
        return "Kadenzo error " + std::to_string(code);
    }
    return text;
}

// The song behind a failure, since the program's own text names none: its host path where the
// drive map reaches it outside the private root, else the DOS path as a playlist entry gives it.
// The program says "Can't open song file." also for a file that opened but is no song; that is
// said as it is.
std::string FailedSong(ErrorCode code) {
    const std::optional<std::string> host = win16::DosToHostPath(SongPath);
    if (host) {
        std::error_code error;
        const std::string real = std::filesystem::weakly_canonical(*host, error).string();
        const std::string root = std::filesystem::weakly_canonical(win16::RootFolder(), error);
        if (!error && std::filesystem::exists(real, error) && !real.starts_with(root)) {
            if (code == ErrorCantOpenSong && std::filesystem::is_regular_file(real, error)) {
                return real + ": it opened, but it is no song; Kadenzo plays Standard MIDI files "
                              "and its own Composer (.CMP), Tapedeck (.TDK) and Jukebox (.JKB) "
                              "files, and this begins as none of them";
            }
            return real;
        }
    }
    return std::string(SongPath) +
           " (not found: a playlist's entries are looked for beside it, or on drive C: of the "
           "Windows root it lies in)";
}

bool IsSongFault(ErrorCode code) {
    return code == ErrorCantOpenSong || code == ErrorInvalidSongFile || code == ErrorReadingFile ||
           code == ErrorInvalidFileName;
}

HWND MakeSaverWindow() {
    WNDCLASS windowClass{};
    windowClass.lpfnWndProc = RenderWindowProc;
    windowClass.lpszClassName = "KadenzoRenderWindow";
    RegisterClass(&windowClass);
    return CreateWindowEx(0, "KadenzoRenderWindow", "kadenzo-render", WS_POPUP, 0, 0, 1, 1, 0, 0, 0,
                          nullptr);
}

int Fail(Progress& progress, const std::string& text) {
    progress.Clear();
    std::fprintf(stderr, "%s\n", text.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    RenderOptions options;
    std::string error;
    switch (ParseRenderOptions(argc, argv, options, error)) {
    case ParseResult::Help:
        PrintUsage(stdout);
        return 0;
    case ParseResult::Version:
        std::printf("kadenzo-render %s\n", KADENZO_VERSION);
        return 0;
    case ParseResult::Error:
        std::fprintf(stderr, "kadenzo-render: %s\n%s\n", error.c_str(), TryHelp);
        return 2;
    case ParseResult::Run:
        break;
    }

    // An output that cannot be written is refused before any music is made. The driver's own
    // open checks again, and its failure is counted below.
    if (!win16::CheckOutputPath(SongOutputPath(options.output, 1, options.songs), error)) {
        std::fprintf(stderr, "kadenzo-render: %s\n", error.c_str());
        return 1;
    }

    CatchEndingSignals();
    win16::UseClock(win16::ClockKind::Virtual);
    PrivateRoot root;
    Progress progress(!options.quiet);
    // Called wherever the tool may have been asked to end: nothing unfinished stays behind.
    auto endIfAsked = [&] {
        if (const int signal = EndingSignal()) {
            progress.Clear();
            root.Remove();
            EndBySignal(signal);
        }
    };
    const bool made = root.Make(options, error);
    endIfAsked();
    if (!made) {
        std::fprintf(stderr, "kadenzo-render: %s\n", error.c_str());
        return 1;
    }
    win16::RegisterModuleResources(ProgramResources);
    SaverWindow = MakeSaverWindow();

    const auto started = std::chrono::steady_clock::now();
    const uint64_t bound = static_cast<uint64_t>(options.maxMinutes) * 60'000'000;
    std::vector<std::string> written;
    unsigned song = 1;
    uint64_t songStart = win16::NowMicroseconds();
    uint64_t musicMicros = 0;
    unsigned cut = 0;

    // The failed song's file is never put in place, and whatever was at its name stays: only
    // whole songs are left behind.
    auto failWith = [&](ErrorCode code) {
        win16::RemoveUnfinishedOutputs();
        ReleaseDriver();
        std::string text = ErrorText(code);
        if (IsSongFault(code)) {
            text += "\nkadenzo-render: the song was " + FailedSong(code);
        }
        return Fail(progress, text);
    };
    // The driver says on stderr why a file could not be written; the tool stops there.
    const win16::OutputTotals before = win16::OutputFileTotals();
    auto outputFailed = [&] { return win16::OutputFileTotals().failed != before.failed; };
    auto failOutput = [&] {
        ReleaseDriver(); // the driver closes the file, and says why it could not be kept

        return Fail(progress, "kadenzo-render: stopped, since the output could not be written");
    };

    LastError = NoError;
    BindDriver();
    endIfAsked();
    if (outputFailed()) {
        return failOutput();
    }
    if (LastError != NoError) {
        return failWith(LastError);
    }
    if (SongPlaying == 0) {
        return failWith(ErrorCantOpenSong);
    }
    for (;;) {
        endIfAsked();
        if (outputFailed()) {
            return failOutput();
        }
        win16::AdvanceVirtualClock(TickMicros);
        const uint64_t songMicros = win16::NowMicroseconds() - songStart;
        progress.Show(song, options.songs, songMicros, bound);
        const bool over = HIWORD(IsSongOver(SaverWindow)) != 0;
        const bool tooLong = !over && songMicros >= bound;
        if (over || tooLong) {
            musicMicros += songMicros;
            written.push_back(SongOutputPath(options.output, song, options.songs));
            if (tooLong) {
                ++cut;
                progress.Clear();
                std::fprintf(stderr,
                             "kadenzo-render: song %u had not ended after %u minutes and was "
                             "cut there (--max-minutes raises the bound)\n",
                             song, options.maxMinutes);
            }
            if (song == options.songs) {
                break;
            }
            ++song;
            songStart = win16::NowMicroseconds();
            if (tooLong) {
                StopSong();
                StartSong();
                if (SongPlaying == 0) {
                    return failWith(LastError != NoError ? LastError : ErrorCantOpenSong);
                }
                continue;
            }
        }
        PlaybackTick();
        if (LastError != NoError) {
            return failWith(LastError);
        }
        if (SongPlaying == 0) {
            return failWith(ErrorCantOpenSong);
        }
    }
    ReleaseDriver();
    endIfAsked();
    progress.Clear();
    // Success is every file put in place by this run, not a file of that name being there: an
    // older one may be.
    const win16::OutputTotals after = win16::OutputFileTotals();
    if (after.failed != before.failed || after.published - before.published < written.size()) {
        std::fprintf(stderr, "kadenzo-render: %s was not written\n",
                     written.size() == 1 ? written.front().c_str() : "every song's file");
        return 1;
    }

    if (!options.quiet) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        char music[32];
        FormatMusicTime(musicMicros, music, sizeof(music));
        std::string files = written.front();
        if (written.size() > 1) {
            files += " ... " + written.back();
        }
        std::fprintf(stderr, "kadenzo-render: %u song%s, %s of music in %.1f s%s -> %s\n",
                     options.songs, options.songs == 1 ? "" : "s", music, seconds,
                     cut != 0 ? " (some cut)" : "", files.c_str());
    }
    return 0;
}
