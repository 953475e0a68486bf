// The hotkey tab ("Raccourci"): trigger mode, the active combination as key caps, the capture
// button and its listening banner, the recommended combinations and the manual entry. The state
// changes are plain functions over SettingsApp (tested natively); the rows draw and call them.
#pragma once
#include <array>
#include <string>
#include <string_view>

#include "ui/draw_context.h"
#include "ui/hotkey_capture.h"  // the capture that the tab's button and banner start and cancel
#include "ui/settings_app.h"
#include "ui/toolkit.h"

struct HotkeyChoice {
  const char* value;  // the hotkey text stored
  const char* label;  // the button's text
};
inline constexpr std::array<HotkeyChoice, 6> RECOMMENDED_HOTKEYS = {{
    {"<ctrl>+<", "Ctrl + < (Recommandé AZERTY)"},
    {"<ctrl>+<alt>+<space>", "Ctrl + Alt + Espace (Défaut)"},
    {"f8", "Touche F8"},
    {"f9", "Touche F9"},
    {"<ctrl>+<shift>+d", "Ctrl + Maj + D"},
    {"<alt>+<space>", "Alt + Espace"},
}};

// ---- State changes ------------------------------------------------------------------------

// A trigger-mode button: stores `value` and saves, unless that button was already selected.
void choose_hotkey_mode(SettingsApp& app, std::string_view value);
// A recommended button: stores the value and saves; "Raccourci appliqué : ..." when it saved.
void apply_recommended_hotkey(SettingsApp& app, const std::string& value);
// "Valider": saves the typed text as it stands; "Raccourci validé : ..." when it saved.
void validate_manual_hotkey(SettingsApp& app);

// ---- Rows (each draws one row) --------------------------------------------------------------

void hotkey_mode_row(const DrawContext& ctx);
// The record's hotkey as key caps.
void active_hotkey_row(const DrawContext& ctx);
// A wrapping row of the six recommended buttons.
void recommended_hotkeys_row(const DrawContext& ctx);
void manual_hotkey_row(const DrawContext& ctx);

// The capture button, or the listening banner while a capture runs, on a line of its own.
void hotkey_capture_control(const DrawContext& ctx);
