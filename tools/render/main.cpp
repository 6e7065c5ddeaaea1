// kadenzo-render: plays a song through the real program (BindDriver, StartSong, PlaybackTick,
// StopSong, ReleaseDriver) and the real K3_MULTI.DLL on the virtual clock, 100 ms ticks as fast
// as the machine goes, with the driver writing a WAV file or a Standard MIDI File.
#include "dos_song.h"
#include "interrupt.h"
#include "options.h"
#include "private_root.h"
#include "render_session.h"

#include "kernel/output_file.h"
#include "scrnsave/scrnsave.h"
#include "user/clock.h"
#include "win16.h"

#include <cstdio>
#include <string>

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

    // The DOS path setup stores is the user's root's; the song is then read from its host path.
    if (IsDosSongPath(options.song)) {
        std::optional<std::string> host = HostPathOfDosSong(options.song, error);
        if (!host) {
            std::fprintf(stderr, "kadenzo-render: %s\n", error.c_str());
            return 1;
        }
        options.song = *host;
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
    const bool made = root.Make(options, error);
    if (const int signal = EndingSignal()) {
        root.Remove();
        EndBySignal(signal);
    }
    if (!made) {
        std::fprintf(stderr, "kadenzo-render: %s\n", error.c_str());
        return 1;
    }
    win16::RegisterModuleResources(ProgramResources);
    RenderSession session(options, root);
    return session.Run();
}
