// The screen-saver library: it owns main() and the command line, registers the saver window
// class, creates the full-screen saver window, runs the message loop, and shows the setup
// dialog. The program supplies the procedures and resources declared here.
#pragma once

#include "user/resources.h"
#include "user/user.h"
#include "win16types.h"

constexpr UINT DLG_SCRNSAVECONFIGURE = 2003; // the program's setup dialog template
constexpr UINT idsAppName = 1007;            // string: the saver's name (at most 39 characters)
constexpr UINT ID_APP = 100;                 // icon of the saver window class
constexpr const char* SaverClassName = "WindowsScreenSaverClass";
// In the environment of a saver run (/s) that the desktop starts to show a companion alone, in
// the saver's window with no music: the companion's DOS path.
constexpr const char* CompanionOnlyVariable = "KADENZO_COMPANION_ONLY";

// Supplied by the program.
extern "C" LRESULT SCREENSAVERPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
extern "C" BOOL SCREENSAVERCONFIGUREDIALOG(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
extern "C" BOOL RegisterDialogClasses(HINSTANCE instance);
// The companion saver, started for each silent copy in a saver framework's window (the playing
// copy's saver procedure starts its own): WinExec's result, below 32 when none started.
extern "C" UINT StartCompanionSaver(HWND window);
extern const ModuleResources ProgramResources;
// Called at every start once the kernel runs on its Windows root, so that the program can give a
// root that it has not prepared yet (a new user's, or one a start that was killed left half
// made) what it needs (its settings, its files). It says itself what went wrong; FALSE ends the
// start.
extern "C" BOOL PrepareNewRoot();

// Supplied by the library: whether a stop signal (SIGTERM, SIGINT, SIGHUP) has come, for a wait
// of the program's own before the saver's window exists, which must end on it.
extern "C" BOOL SaverStopRequested();

// Supplied by the library: the program's instance handle (for LoadString, DialogBox and
// MakeProcInstance), the saver window while it exists, and the saver's name (string idsAppName).
extern HINSTANCE hMainInstance;
extern HWND hMainWindow;
extern char szAppName[40];

// Supplied by the library: the default saver procedure that SCREENSAVERPROC hands every
// message to.
extern "C" LRESULT DefScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
