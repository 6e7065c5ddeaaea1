// The saver window procedure, whose window's life is the music run.
#pragma once

#include "win16types.h"

extern uint16_t TimerSet;

extern "C" LRESULT SCREENSAVERPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
