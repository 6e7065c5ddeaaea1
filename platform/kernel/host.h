// What our Win16 layer offers the host side beyond the Windows calls: starting the kernel on a
// Windows root, mapping between DOS and host paths, and the fault injection and accounting that
// tests use to reach every failure path of the program without special cases in its code.
#pragma once

#include "win16types.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace win16 {

// Uses rootFolder, or DefaultRootFolder() when empty. Creates drive_c/WINDOWS,
// drive_c/WINDOWS/SYSTEM and the dosdevices links c: and z: when missing, and makes C:\WINDOWS the
// current drive and directory. False (with a message on stderr) when the root cannot be made.
[[nodiscard]] bool StartKernel(const std::string& rootFolder = {});
// The environment variable that names the Windows root: read by DefaultRootFolder, and set for
// every program WinExec starts to the root StartKernel made, so that it works on the same drives.
constexpr const char* RootVariable = "KADENZO_ROOT";
// The folder StartKernel uses when given none: $KADENZO_ROOT, else $XDG_DATA_HOME/kadenzo,
// else ~/.local/share/kadenzo.
std::string DefaultRootFolder();
const std::string& RootFolder();

// The user's music folder: XDG_MUSIC_DIR of ~/.config/user-dirs.dirs, else ~/Music; nullopt
// when it does not exist. StartKernel maps it as drive M: where the root has no M: yet, so a
// song there has a short DOS path (M:\GAME MUSIC\OPENING.MID) that fits a setting.
std::optional<std::string> MusicFolder();
constexpr char MusicDrive = 'm';

// "C:\KADENZO3\SONG.MID" -> the host path, resolved one component at a time (exact name first,
// else the first case-insensitive match). Relative DOS paths start at the current directory of
// their drive ("X:NAME" at X:'s, "NAME" at the current drive's), "\NAME" at the current drive's
// root.
// The last component need not exist; nullopt when a drive is unknown or a directory is missing.
std::optional<std::string> DosToHostPath(const char* dosPath);
// A host path -> the DOS path through the longest matching drive (Z: at worst), upper case.
std::string HostToDosPath(const std::string& hostPath);

// "KADENZO3\SONG.MID" -> "C:\KADENZO3\SONG.MID": qualified against the current drive and
// directory, "." and ".." applied, upper case. Whether the file exists is not asked. Nullopt for
// an unmapped drive or a name holding a character DOS forbids (such as a wildcard).
std::optional<std::string> QualifyDosPath(const char* dosPath);

// The drive letters of the map, lower case ('c', 'z', ...), sorted. Drives linked in dosdevices
// after the start are seen too.
std::vector<char> DriveLetters();

// One entry of a DOS directory as DlgDirList shows it. "." and ".." are never listed.
struct DosDirEntry {
    std::string name; // the host name as it stands (DlgDirList decides how to show it)
    bool directory;
    bool hidden; // the host hides it: its name starts with a dot
};
// The entries of a DOS directory, sorted by name without regard to case; nullopt when the
// directory does not exist.
std::optional<std::vector<DosDirEntry>> ListDosDirectory(const char* dosDir);
// DOS wildcard matching without regard to case: "*" any run, "?" any one character, and a
// pattern ending in ".*" also matches a name without an extension ("*.*" matches every name).
bool MatchesDosPattern(const char* name, const char* pattern);

// The current drive and its current directory, as DlgDirList and relative paths use them. Every
// drive remembers its own directory (at first its root, C:\WINDOWS for C:): setting "Z:\FOO"
// makes Z: the current drive and leaves C:'s directory as it was, and setting "C:" goes back to
// that directory. False, with nothing changed, when the path names no existing directory.
std::string CurrentDosDirectory(); // "C:\WINDOWS"
[[nodiscard]] bool SetCurrentDosDirectory(const char* dosPath);

// Why the last WritePrivateProfileString that failed on its file could not write it, as
// "cannot write PATH: REASON" in the system's words; empty when none has failed since the last
// clear. Windows keeps this to itself; setup tells the user with it.
std::string ProfileWriteFailure();
void ClearProfileWriteFailure();

// Why a profile file (a bare name in the Windows directory, or a DOS path) cannot be read, in
// words that follow its host path: "does not exist", "is a folder", "is no plain file (...)" or
// "cannot be read: REASON". Empty when it can be read. It never waits on a FIFO.
std::string ProfileReadProblem(const char* fileName);

// The host path of the file most recently opened for reading through OpenFile or _lopen, empty
// before the first. The music driver, which sees only records, learns from it which song file the
// program is about to play, to name the song for a companion.
std::string LastFileOpenedForReading();

// The folder of the running program, searched last by OpenFile.
void SetProgramDirectory(const std::string& hostFolder);

// Who hears OutputDebugString: a function given each text, or nobody when empty (the start).
void SetDebugOutput(std::function<void(const char* text)> listener);
// A listener that hands each text to the problem log (log/problem_log.h): standard error, and
// kadenzo.log and the journal once the program has opened the log.
void DebugOutputToProblemLog(const char* text);

// ---- Programs started by WinExec ----------------------------------------------------------

// WinExec's result names the program it started: every start has an instance number of its own
// (32 to 0xFFFF), for the host programs of the layer that must know when it ends, as the
// desktop's idle timer waits for the saver it started.

// The program's exit status (128 + the signal number when a signal ended it) once it has ended,
// or nullopt while it still runs when `limit` is up. Its end is given once: after that, and for
// a number WinExec never returned, the result is -1 at once.
std::optional<int> WaitForProgram(UINT instance, std::chrono::milliseconds limit);
// Asks a program that still runs to end (SIGTERM), as a session does when it ends, or, for one
// that did not listen, ends it outright with all it started (SIGKILL to its process group).
// False when it has ended already or is unknown, which a caller that wants it gone may ignore.
enum class Ending { Ask, Force };
bool EndProgram(UINT instance, Ending how = Ending::Ask);
// Ends every program started by WinExec that still runs, with all that it started in turn: each
// runs in a process group of its own, which gets SIGTERM, and SIGKILL once the programs have
// ended or `grace` is up, whichever comes first, so that nothing is left behind and the caller
// waits at most about that long. What a saver calls as it ends: a companion left drawing would
// cover the user's screen.
void EndStartedPrograms(std::chrono::milliseconds grace);
// While the monitor is powered off, an installed XScreenSaver hack draws for nobody: every hack
// that WinExec started that still runs is stopped with its process group (SIGSTOP), and goes on
// (SIGCONT) when `paused` is false again. Our own companions stop drawing by themselves where
// they can ask the monitor (DPMS on X); where only the saver hears of it (the outputs' power on
// Wayland), Pausing::Everything stops every started program alike. Going on continues whatever
// was stopped. Ending a stopped program continues it, so that it hears the SIGTERM.
enum class Pausing { Hacks, Everything };
void PauseStartedHacks(bool paused, Pausing which = Pausing::Hacks);
// The monitor's power as the display backend last read it, for the music driver, which may keep
// still while it is off (K3.INI's MusicWhileMonitorOff).
void SetMonitorPoweredOff(bool off);
bool MonitorPoweredOff();
// What the programs WinExec starts from now on inherit, set by the name of the environment
// variable that tells them of it, in one table that only WinExec reads (kernel/inheritance.h):
// the rest of a child's environment is this process's own, which none of these touch, so what a
// child is told never depends on who set our own environment last. A second call for a name
// replaces the first.
//
// A variable the child sees with this value (the saver's window for its companion,
// XSCREENSAVER_WINDOW; the driver's note feed, KADENZO_NOTE_FEED), or, with nullopt, none of that
// name. The kernel sets KADENZO_ROOT (RootVariable) to the root StartKernel made.
void InheritVariable(const std::string& name, std::optional<std::string> value);
// A descriptor that the child inherits under the same number, named to it by its decimal number
// in the variable (the saver's picture feed for its companion: KADENZO_PICTURE_FEED). It stays
// close-on-exec in this process, so nothing else that this process starts gets it; fd -1 stops
// it. Every other descriptor stays closed to started programs.
void InheritDescriptor(const std::string& variable, int fd);
// Saver files made from installed X hacks are started from now on through `program` (a host
// path), given the hack and its arguments: on a session where no X window of ours shows, the
// program that shows an X program's picture. Empty: hacks start as they are.
void StartHacksThrough(const std::string& program);
// A descriptor that becomes readable whenever a program started by WinExec ends, for a poll
// loop: read its 8 bytes to clear it, then ask WaitForProgram with no wait. Owned by the layer.
int ProgramEndDescriptor();

// ---- Fault injection and accounting (for tests) -------------------------------------------

enum class KernelCall { GlobalAlloc, GlobalLock, GlobalReAlloc, Open, Read, Seek };
enum class Fault {
    Fail,  // the call fails as Windows reports a failure
    Short, // Read: half the bytes asked for (at least one less); Seek: one byte short of the
           // target; any other call fails
};

// Counting from now, the nth call (1 = the next one) of that kind fails.
void InjectFault(KernelCall call, unsigned nth, Fault fault = Fault::Fail);
void ClearFaults();
unsigned CallCount(KernelCall call); // calls made since the last ResetCallCounts
void ResetCallCounts();

unsigned LiveBlocks();
unsigned LockedBlocks();
std::size_t LiveBlockBytes();
unsigned PeakLiveBlocks(); // since the last ResetPeaks
std::size_t PeakLiveBlockBytes();
void ResetPeaks();
unsigned OpenFiles();

// Whether an unlocked block moves to new storage each time its last lock goes, so that a pointer
// kept across an unlock is caught. On by default in sanitizer builds.
void SetMoveOnUnlock(bool move);

} // namespace win16
