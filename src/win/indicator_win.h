// The floating recording indicator: a top-most, non-activating tool window at the top centre of
// the screen, on a thread of its own while the indicator state is not 0, repainted every 80 ms.
// The cells it reads are in core/indicator.h.
#pragma once
#include <windows.h>

#include "core/indicator.h"

constexpr wchar_t INDICATOR_CLASS[] = L"ParloraOverlayClass";

// Record start: the capture's level cell and the current time into the slots, state 1, and a
// window thread when the indicator was off.
void show_indicator_recording(LevelCell level);
// Stop and retry: state 2, and a window thread when the indicator was off.
void show_indicator_transcribing();
// State 0: the window thread closes its window within 80 ms.
void hide_indicator();

// The window thread's body, and its window procedure.
void run_indicator_window();
LRESULT CALLBACK indicator_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
