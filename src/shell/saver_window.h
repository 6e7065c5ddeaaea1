// The saver window procedure, whose window's life is the music run.
#pragma once

#include "win16types.h"

extern uint16_t TimerSet;

extern "C" LRESULT SCREENSAVERPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Starts the companion saver of CONTROL.INI with " -s": WinExec's result, or 0 when none is
// chosen.
extern "C" UINT StartCompanionSaver(HWND window);
