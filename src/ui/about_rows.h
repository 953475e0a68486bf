// The about tab: the product header, the two link buttons, the update-check row with its job
// and the outcome lines of the last check. Drawn on the UI thread; the job runs on its own.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "core/updates.h"
#include "ui/draw_context.h"
#include "ui/settings_app.h"
#include "ui/toolkit.h"

inline constexpr const char* ABOUT_TAGLINE = "Application native haute performance pour Linux et Windows";
inline constexpr std::array<const char*, 4> ABOUT_BULLETS = {
    "• Modèle IA : OpenAI Whisper large-v3 opéré souverainement par la Norvane (Sipral)",
    "• Démarrage instantané (< 20 ms), consommation mémoire ultra-faible (~8 Mo)",
    "• Architecture multiplateforme native optimisée sans dépendance lourde",
    "• Dépôt & code source ouverts sous licence libre"};
inline constexpr const char* LOG_OPENED_MESSAGE = "Ouverture du journal depuis les paramètres.";

// "Parlora v3.1.0 — Dictée Vocale Souveraine"
std::string about_title();

// The "ui_mic" picture, the title and the tagline.
void about_header(const DrawContext& ctx);
// "Visiter la page sur Quarvel" (the web site's home page) and "Ouvrir le journal (logs)".
void about_links_row(const DrawContext& ctx);
// The log button's action: a missing log file is first created by one INFO line, then opened.
void open_log_file(const SettingsSystem& sys);

// The update row: its title, description and "Vérifier maintenant" (disabled while checking).
void update_check_row(const DrawContext& ctx);
// The button's action: the last outcome cleared, the check's job started.
void start_update_check(SettingsApp& app);

// The lines under the row for the last outcome, in drawing order.
std::vector<ui::Text> update_outcome_lines(const UpdateCheckOutcome& outcome, const ThemePalette& p);
