// The header bar (title, badge, theme switch, tabs) and the status bar (status line, save and
// close buttons) of the settings window.
#pragma once
#include <cstdint>
#include <string>

#include "ui/draw_context.h"
#include "ui/settings_app.h"
#include "ui/toolkit.h"

// Header panel across the top of the current window; returns its bottom edge (screen y).
float top_bar_panel(const DrawContext& ctx);
// Status panel across the bottom of the current window; returns its top edge. Its buttons only
// raise the requests.
float bottom_bar_panel(const DrawContext& ctx, bool& save_requested, bool& close_requested);

// What a click on a tab button does (also on the selected one).
void on_tab_click(SettingsApp& app, SettingsTab tab);

// The status line's label: unsaved edits win, then the idle hint, then "✓ " and the status.
ui::Text status_line(const SettingsApp& app, const ThemePalette& p);
