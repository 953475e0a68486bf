// The rows of the general tab: theme, the six behaviour toggles (one table), model choice with
// its list refresh, manual id, custom prompt, language, input device, microphone test and the
// maximum dictation length. Each row function draws one row and ends it, so its click handlers
// run inside it, in the same frame. Outside text (model ids, device names, server texts) is only
// ever drawn as unformatted text, never inside an ID.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/draw_context.h"
#include "ui/settings_app.h"
#include "ui/toolkit.h"

// ---- Appearance and behaviour -------------------------------------------------------------

// "Thème graphique" with "Sombre" and "Clair"; a click on the unselected one writes "dark" or
// "light" and saves at once.
void theme_row(const DrawContext& ctx);

// The standard check box bound to `value`, at the right end of the row; `changed` is set (never
// cleared) when a click flipped it. `id` is a fixed text.
void setting_toggle(ui::Row& row, const std::string& id, bool& value, bool& changed);

// One behaviour row: its icon, title, description and bound field.
struct BehaviourRow {
  const char* id;
  const char* title;
  const char* description;
  bool Config::*field;
  TextureId SettingsIcons::*icon;
};
// In the card's order, top to bottom.
extern const std::array<BehaviourRow, 6> BEHAVIOUR_ROWS;

// The row of `def`, its check box bound to the record's field; `behaviour_changed` as for
// setting_toggle.
void behaviour_row(const DrawContext& ctx, const BehaviourRow& def, bool& behaviour_changed);
void punctuation_row(const DrawContext& ctx, bool& behaviour_changed);
void restore_clipboard_row(const DrawContext& ctx, bool& behaviour_changed);
void floating_indicator_row(const DrawContext& ctx, bool& behaviour_changed);
void sound_feedback_row(const DrawContext& ctx, bool& behaviour_changed);
void notifications_row(const DrawContext& ctx, bool& behaviour_changed);
void autostart_row(const DrawContext& ctx, bool& behaviour_changed);

// ---- Model and language -------------------------------------------------------------------

inline constexpr const char* DEFAULT_MODEL_PREVIEW = "whisper-large-v3 (Recommandé)";

// The id with "  (Recommandé)" when its full lower-case form holds "whisper" or "audio", else
// with "  (LLM)".
std::string model_entry_label(std::string_view id);
// The combo's closed face: `model` untrimmed when it is not blank, else DEFAULT_MODEL_PREVIEW.
std::string model_combo_preview(const std::string& model);

// Icon, title and description; the combo of models and "Actualiser" ("Chargement..." and
// disabled while a fetch runs). A new choice saves at once.
void model_row(const DrawContext& ctx);
// The popup's entries, one per id; a click on another id assigns it and sets `changed`.
void model_combo_entries(std::string& model, const std::vector<std::string>& models, const ThemePalette& palette,
                         bool& changed);

// `success` for a text holding "chargés", else `error` for one holding "Erreur", else `muted_text`.
uint32_t model_status_color(std::string_view status, const ThemePalette& palette);
// Drawn by the page under the model row while a status is present: 4 px, then the label.
void model_status_line(const DrawContext& ctx);

// The check box "Saisir manuellement le nom d'un modèle" and, while ticked, "Identifiant :" with
// a field bound to the record's `model`: an edit only marks the window unsaved.
void manual_model_entry(const DrawContext& ctx);
// Title, hint and the one-line field of `custom_prompt` (an edit only marks the window unsaved).
void custom_prompt_block(const DrawContext& ctx);

struct LanguageChoice {
  const char* code;
  const char* text;
};
inline constexpr std::array<LanguageChoice, 4> LANGUAGE_CHOICES = {{
    {"", "Auto (Détection)"}, {"es", "Espagnol"}, {"en", "Anglais"}, {"fr", "Français"}}};
// The four buttons, "Auto (Détection)" at the right end; a click on an unselected one saves.
void language_row(const DrawContext& ctx);

// ---- Microphone ---------------------------------------------------------------------------

inline constexpr const char* DEFAULT_DEVICE_PREVIEW = "Par défaut du système";
inline constexpr const char* DEFAULT_DEVICE_ENTRY = "Par défaut du système (Recommandé)";
// DEFAULT_DEVICE_PREVIEW for a blank setting, else the setting untrimmed.
std::string device_combo_preview(const std::string& audio_device);

// Icon, title and description; the device combo and "Actualiser" (a new listing). A new choice
// stops a running test and saves at once.
void audio_device_row(const DrawContext& ctx);
// "Par défaut du système (Recommandé)" (the empty value), then one entry per listed name.
void audio_device_combo_entries(std::string& audio_device, const std::vector<std::string>& devices,
                                const ThemePalette& palette, bool& changed);

inline constexpr float LEVEL_BAR_MIN_WIDTH = 120.0f;
inline constexpr float LEVEL_BAR_HEIGHT = 14.0f;
// `error` above 0.85, amber above 0.55, else `success`.
uint32_t level_bar_color(float level, const ThemePalette& palette);

// The test button and, after it, the level bar while running, else the warning or the hint.
void microphone_test_row(const DrawContext& ctx);

struct DurationChoice {
  uint32_t seconds;
  const char* text;
};
inline constexpr std::array<DurationChoice, 3> MAX_DURATION_CHOICES = {{{600, "10 min"}, {300, "5 min"}, {120, "2 min"}}};
// "Durée maximale par dictée" and the three buttons ("2 min" "5 min" "10 min" left to right).
void max_duration_row(const DrawContext& ctx);
