/*
 * Tries the user's settings by calling the same code the saver uses, and turns the outcome into
 * findings that say either what holds or what to mend. Values come from CONTROL.INI through
 * Setting and from K3.INI through ReadDriverSettings. Where the called code reports trouble to the
 * problem log, a Gathered object listens meanwhile, and the song and driver checks turn its lines
 * into failed findings. The caller must have started the kernel and loaded szAppName. It skips the
 * song and the companion when CheckSettings fails, and the sound when CheckDriver does.
 */
#include "checks.h"

#include "sound_server.h"

#include "audio_driver_choice.h"
#include "common/settings_file.h"
#include "problem_fixes.h"
#include "setup/companion_problem.h"

#include "driver/music_driver.h"
#include "k3/control_ini.h"
#include "k3/k3_ini.h"
#include "kernel/host.h"
#include "kernel/program_file.h"
#include "kernel/root.h"
#include "log/problem_log.h"
#include "scrnsave/scrnsave.h"
#include "settings.h"
#include "songfiles/song_file.h"
#include "win16.h"

#include <set>

namespace check {
namespace {

constexpr const char* RunSetup = "choose one in setup (kadenzo-saver /c)";

// What the calls a check makes would have told the log, in the order said, each once.
class Gathered {
  public:
    // The tap keeps a pointer to this object, which is why copying is deleted below. The
    // destructor sets an empty tap and does not restore an earlier one, so two of these must not
    // overlap.
    Gathered() {
        kadenzo::SetProblemTap([this](std::string_view line) {
            if (seen_.insert(std::string(line)).second) {
                lines_.emplace_back(line);
            }
        });
    }
    ~Gathered() { kadenzo::SetProblemTap({}); }
    Gathered(const Gathered&) = delete;
    Gathered& operator=(const Gathered&) = delete;
    // Moves the lines out but leaves seen_ as it was: a line already taken is not gathered again
    // if it is repeated later.
    std::vector<std::string> Take() { return std::move(lines_); }

  private:
    std::vector<std::string> lines_;
    std::set<std::string> seen_;
};

// A saver line ("Kadenzo Screen Saver: SONG=... ") without the program's name before it.
std::string WithoutProgram(const std::string& line) {
    const std::string prefix = std::string(szAppName) + ": ";
    // Searching backwards from position 0 can match only at the very start, so the program's name
    // further along a line stays.
    return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line;
}

std::string Setting(const char* key, const char* fallback, const char* file) {
    // Holds 511 characters and the terminator. A longer value is cut, so the length CheckSong
    // reports never exceeds 511.
    char value[512];
    GetPrivateProfileString(control_ini::Section, key, fallback, value, sizeof value, file);
    return value;
}

std::string MusicDriveAdvice(const std::string& song) {
    // Going to the host path and back can give the same file under another drive letter. That name
    // is offered only if it is not on Z and leaves room for the terminator; otherwise the advice
    // is general.
    const std::optional<std::string> host = win16::DosToHostPath(song.c_str());
    const std::string music = win16::HostToDosPath(host.value_or(""));
    if (host && music.size() > 1 && music[0] != 'Z' && music.size() < TextBufferSize) {
        return "; the same file is " + music + " on the music drive, which fits";
    }
    return "; songs under your music folder are short paths on drive M:, the music folder";
}

} // namespace

std::vector<Finding> CheckSettings() {
    if (std::string problem = SettingsFileProblem(true); !problem.empty()) {
        return {{false, problem}};
    }
    // The host path serves the message only: without one the brackets are empty and the finding
    // still holds.
    const std::string host = win16::DosToHostPath("C:\\WINDOWS\\CONTROL.INI").value_or("");
    return {{true, "CONTROL.INI: readable (" + host + ")"}};
}

std::vector<Finding> CheckSong() {
    std::vector<Finding> found;
    const std::string song =
        Setting(control_ini::SongKey, control_ini::NothingChosen, control_ini::File);
    if (song == control_ini::NothingChosen || song.empty()) {
        found.push_back(
            {false, "SONG: none is chosen, so no music plays; " + std::string(RunSetup)});
        return found;
    }
    // The terminator needs a place too, so a path exactly TextBufferSize long is already too long.
    // Returning here keeps such a path from being tried below.
    if (song.size() >= TextBufferSize) {
        found.push_back({false, "SONG=" + song + ": " + std::to_string(song.size()) +
                                    " characters, and setup and the saver hold 89" +
                                    MusicDriveAdvice(song)});
        return found;
    }
    // The saver's own road to the song, once for the song and once for each playlist entry.
    Gathered said;
    // The loop takes an index of 0 after a call as its end, so it has to start from 0 as well.
    PlaylistIndex = 0;
    unsigned played = 0;
    bool playlist = false;
    // The limit ends the loop even if the index never returns to 0. With an index that goes 1, 2,
    // 0, three calls are made, and playlist is set by the first.
    for (int entry = 0; entry < 700; ++entry) {
        HFILE file = OpenConfiguredSong([](const char* line) { kadenzo::ReportProblem(line); });
        if (file != HFILE_ERROR) {
            _lclose(file);
            ++played;
        }
        // A playlist steps its index on; a song leaves it alone, and so does a playlist whose
        // entries have been tried all round.
        if (PlaylistIndex == 0) {
            break;
        }
        playlist = true;
    }
    for (const std::string& line : said.Take()) {
        found.push_back({false, WithoutProgram(line)}); // the saver's line carries its fix
    }
    // One gathered line is enough to withhold this finding, so "each of which opens" is said only
    // when nothing was reported.
    if (found.empty()) {
        found.push_back({true, "SONG=" + song + ": " +
                                   (playlist ? "a playlist of " + std::to_string(played) +
                                                   " songs, each of which opens"
                                             : std::string("a song"))});
    }
    return found;
}

std::vector<Finding> CheckCompanion() {
    const std::string screen =
        Setting(control_ini::CompanionKey, control_ini::NothingChosen, control_ini::File);
    // Unlike a missing song, a missing companion counts as nothing to mend.
    if (screen == control_ini::NothingChosen || screen.empty()) {
        return {{true, "SCREEN: no companion is chosen; the screen stays black"}};
    }
    if (std::string problem = CompanionProblem(screen); !problem.empty()) {
        return {{false, "SCREEN=" + screen + ": " + problem}};
    }
    // Cuts off the arguments: "NAME.EXE /S" gives "NAME.EXE". Without a blank or tab,
    // find_first_of returns npos and the whole text is kept.
    const std::string program = screen.substr(0, screen.find_first_of(" \t"));
    return {{true, "SCREEN=" + screen + ": runs " +
                       win16::IdentifyProgram(win16::FindFile(program.c_str())->hostPath).runner}};
}

std::vector<Finding> CheckDriver() {
    std::vector<Finding> found;
    Gathered said;
    // The driver is loaded only to learn whether it binds, and unloaded at once. Lines gathered on
    // the way become failed findings even when it did bind.
    const bool bound = LoadDriver();
    if (bound) {
        UnloadDriver();
    }
    for (const std::string& line : said.Take()) {
        found.push_back({false, WithoutProgram(line)});
    }
    // Makes sure a driver that did not bind yields at least one failed finding, on which the
    // caller relies to skip CheckSound.
    if (!bound && found.empty()) {
        found.push_back({false, "the music driver did not open, and said nothing of why"});
    }
    if (bound) {
        const k3::DriverSettings settings = k3::ReadDriverSettings();
        found.push_back({true, "the music driver: loaded with its 22 entry points, the SoundFont " +
                                   settings.soundFont + " read"});
    }
    return found;
}

std::vector<Finding> CheckSound() {
    Gathered said; // the driver's own words about its settings were given with the driver
    const k3::DriverSettings settings = k3::ReadDriverSettings();
    // The first three kinds need no audio device, so they hold as chosen, even where nothing is
    // heard. Only Synth goes on to the questions below.
    switch (settings.output) {
    case k3::OutputKind::Null:
        return {{true, "sound: Output=null in K3.INI, so the music is heard nowhere"}};
    case k3::OutputKind::MidiFile:
        return {{true, "sound: Output=midi-file; the music goes to " + settings.midiFile}};
    case k3::OutputKind::WaveFile:
        return {{true, "sound: Output=wave-file; the music goes to " + settings.waveFile}};
    case k3::OutputKind::Synth:
        break;
    }
    // Another named driver is reported, not tried. An empty name or "pulseaudio" leads on to
    // asking the sound server.
    if (!settings.audioDriver.empty() && settings.audioDriver != "pulseaudio") {
        return {{true, "sound: AudioDriver=" + settings.audioDriver +
                           "; FluidSynth opens it when music plays, else the music goes to " +
                           settings.waveFile}};
    }
    const ServerAnswer server = AskSoundServer();
    if (server.reachable) {
        return {{true, "sound: the sound server " + server.detail + " answers"}};
    }
    // Without a sound server the driver tries what else can open here, as the saver does.
    std::string others;
    for (const std::string& name : k3::AutomaticAudioDrivers({"alsa", "jack", "oss"})) {
        others += (others.empty() ? "" : ", ") + name;
    }
    if (!others.empty()) {
        return {{true, "sound: " + server.detail + "; the driver tries " + others +
                           ", and only if none opens writes the music to " + settings.waveFile}};
    }
    // The one failed finding of this check: Synth output, no server reached and no other driver to
    // try.
    return {{false, "sound: " + server.detail + ", so the music goes to " + settings.waveFile +
                        ", which nobody hears; " + k3::NoSoundFix}};
}

} // namespace check
