// Inside the screen-saver library: its pieces, one file each, and the state they share.
#pragma once

#include "scrnsave/scrnsave.h"

#include <cstdio>
#include <string>

namespace win16 {

enum class SaverMode { Run, SetupOwned, SetupUnowned, Help, Version };

// The whole command-line text, compared without regard to case with "/s", "-s", "s" (run) and
// "/c", "-c", "c" (setup owned by the active window); any other text, the empty one included,
// opens setup without an owner. "--help" and "--version", exactly so, ask what every Linux
// program answers; Windows never passed either, so no Windows argument changes its meaning.
SaverMode ParseSaverCommandLine(const char* text);
// What --help and --version print.
void PrintSaverHelp(std::FILE* to);
void PrintSaverVersion(std::FILE* to);
// The command-line text that Windows would have passed: the arguments joined by single blanks.
std::string JoinArguments(int argc, char** argv);

// The class "WindowsScreenSaverClass" (once), and the full-screen, topmost, black saver window.
bool RegisterSaverClass();
HWND CreateSaverWindow();
int RunScreenSaver();
int RunSaverSetup(HWND owner);
int ScreenSaverMain(int argc, char** argv);

// One instance at a time: an exclusive lock on a file in the Windows root, held for as long as
// the object lives and released by the host when the process ends, however it ends.
class InstanceLock {
  public:
    explicit InstanceLock(const std::string& path);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    bool Held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// SIGINT and SIGTERM end the saver like a key press: the handler only writes a byte to a pipe,
// and the message loop turns it into WM_KEYDOWN for the saver window.
void InstallStopSignals();
// With no display: Enter on stdin (a terminal or a pipe) is a key press for the saver window.
void WatchStdinForEnter();

} // namespace win16
