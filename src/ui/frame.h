// One frame of the settings window (frame.cpp).
#pragma once
#include "ui/settings_app.h"

// One frame, between the toolkit's NewFrame and Render: palette and style, icons, the jobs'
// results, repaints, the in-window hotkey capture, Ctrl+S, the two bars and their requests, then
// the page in its scroll area.
void settings_update(SettingsApp& app);
