#pragma once

#include "win16types.h"

extern HWND SaverWindow;
extern uint16_t TimerSet;

extern "C" LRESULT SCREENSAVERPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
