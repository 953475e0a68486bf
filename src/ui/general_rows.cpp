// Rows of the general tab. Row functions only add items; the page's Row::end() measures and
// draws them, and the click handlers run then. Handlers therefore capture the app and copies of
// what they need, never locals of the row function.
#include "ui/general_rows.h"

#include <algorithm>
#include <memory>

#include "core/unicode.h"
#include "ui/mic_test.h"
#include "ui/save.h"
#include "ui/styles.h"
#include "ui/workers.h"

namespace {

// Title over description, as every row of the tab starts.
ui::Item title_block(const char* title, float title_size, const char* description, const ThemePalette& p) {
  return ui::column({ui::label({title, title_size, true, p[11]}), ui::label({description, 11.5f, false, p[12]})});
}

// The neutral "Actualiser" of the model and device rows.
ui::ButtonStyle refresh_style(std::string id, const char* text, TextureId icon, bool enabled, const ThemePalette& p) {
  ui::ButtonStyle s = ui::with_icon(ui::neutral_button(p, std::move(id), text, 12.0f), icon, 13.0f);
  s.enabled = enabled;
  return s;
}

// Combo entries, drawn through a clipper: a list of ten thousand ids costs only the visible ones.
template <class EntryFn>
void clipped_entries(size_t count, EntryFn entry) {
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(std::min<size_t>(count, static_cast<size_t>(INT32_MAX))));
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      ui::IdScope scope(i);
      entry(static_cast<size_t>(i));
    }
  }
}

}  // namespace

// ---- Appearance and behaviour -------------------------------------------------------------

void theme_row(ui::Row& row, const ThemePalette& palette, SettingsApp& app, const SettingsIcons& icons) {
  row.add(title_block("Thème graphique", 13.5f,
                      "Basculer entre le mode sombre reposant et le mode clair haute visibilité", palette));
  const bool light = theme_is_light(app.config.theme);
  auto theme_button = [&](const char* id, const char* text, TextureId icon, bool selected, const char* value) {
    ui::ButtonStyle s = ui::with_icon(ui::choice_button(palette, id, text, 12.5f, selected), icon, 15.0f);
    return ui::button(std::move(s), [&app, selected, value] {
      if (selected) return;
      app.config.theme = value;
      save_config(app);
    });
  };
  row.add_right(theme_button("theme_light", "Clair", icons.ui_sun, light, "light"));
  row.add_right(ui::gap(6.0f));
  row.add_right(theme_button("theme_dark", "Sombre", icons.ui_moon, !light, "dark"));
}

void setting_toggle(ui::Row& row, const std::string& id, bool& value, bool& changed) {
  row.add_right(ui::checkbox(id, value, [&changed] { changed = true; }));
}

const std::array<BehaviourRow, 6> BEHAVIOUR_ROWS = {{
    {"toggle_punctuation", "Ponctuation orale intelligente",
     "Convertir « point », « virgule », « à la ligne »... en symboles et sauts de ligne",
     &Config::format_punctuation, &SettingsIcons::ui_check},
    {"toggle_restore_clipboard", "Préserver le presse-papier",
     "Restaurer automatiquement le texte précédent du presse-papier après le collage", &Config::restore_clipboard,
     &SettingsIcons::ui_toggle},
    {"toggle_floating_indicator", "Indicateur visuel flottant d'enregistrement",
     "Afficher une pastille avec chrono et niveau micro au sommet de l'écran", &Config::floating_indicator,
     &SettingsIcons::ui_mic},
    {"toggle_sound_feedback", "Signaux sonores", "Émettre un bip au début, à l'arrêt et à l'annulation de l'écoute",
     &Config::sound_feedback, &SettingsIcons::ui_sound},
    {"toggle_notifications", "Notifications système", "Afficher des bulles d'information lors de la transcription",
     &Config::show_notifications, &SettingsIcons::ui_bell},
    {"toggle_autostart", "Démarrage automatique", "Lancer automatiquement Parlora à l'ouverture de votre session",
     &Config::autostart, &SettingsIcons::ui_rocket},
}};

void behaviour_row(ui::Row& row, const BehaviourRow& def, const SettingsIcons& icons, const ThemePalette& palette,
                   bool& value, bool& behaviour_changed) {
  row.add(ui::image(icons.*def.icon, 20.0f));
  row.add(ui::gap(8.0f));
  row.add(title_block(def.title, 13.5f, def.description, palette));
  setting_toggle(row, def.id, value, behaviour_changed);
}

void punctuation_row(ui::Row& row, const SettingsIcons& icons, const ThemePalette& palette, bool& value,
                     bool& behaviour_changed) {
  behaviour_row(row, BEHAVIOUR_ROWS[0], icons, palette, value, behaviour_changed);
}
void restore_clipboard_row(ui::Row& row, const SettingsIcons& icons, const ThemePalette& palette, bool& value,
                           bool& behaviour_changed) {
  behaviour_row(row, BEHAVIOUR_ROWS[1], icons, palette, value, behaviour_changed);
}
void floating_indicator_row(ui::Row& row, const SettingsIcons& icons, const ThemePalette& palette, bool& value,
                            bool& behaviour_changed) {
  behaviour_row(row, BEHAVIOUR_ROWS[2], icons, palette, value, behaviour_changed);
}
void sound_feedback_row(ui::Row& row, const SettingsIcons& icons, const ThemePalette& palette, bool& value,
                        bool& behaviour_changed) {
  behaviour_row(row, BEHAVIOUR_ROWS[3], icons, palette, value, behaviour_changed);
}
void notifications_row(ui::Row& row, const SettingsIcons& icons, const ThemePalette& palette, bool& value,
                       bool& behaviour_changed) {
  behaviour_row(row, BEHAVIOUR_ROWS[4], icons, palette, value, behaviour_changed);
}
void autostart_row(ui::Row& row, const SettingsIcons& icons, const ThemePalette& palette, bool& value,
                   bool& behaviour_changed) {
  behaviour_row(row, BEHAVIOUR_ROWS[5], icons, palette, value, behaviour_changed);
}

// ---- Model and language -------------------------------------------------------------------

std::string model_entry_label(std::string_view id) {
  const std::string lower = unicode::to_lower(id);
  const bool speech =
      lower.find("whisper") != std::string::npos || lower.find("audio") != std::string::npos;
  std::string label(id);
  label += speech ? "  (Recommandé)" : "  (LLM)";
  return label;
}

std::string model_combo_preview(const std::string& model) {
  return unicode::trim(model).empty() ? std::string(DEFAULT_MODEL_PREVIEW) : model;
}

void model_combo_entries(std::string& model, const std::vector<std::string>& models, const ThemePalette& palette,
                         bool& changed) {
  clipped_entries(models.size(), [&](size_t i) {
    const std::string& id = models[i];
    const bool selected = model == id;
    if (ui::selectable("model_entry", {model_entry_label(id), ui::BODY_SIZE, false, selected ? ui::WHITE : palette[11]},
                       selected) &&
        !selected) {
      model = id;
      changed = true;
    }
  });
}

void model_row(ui::Row& row, const SettingsIcons& icons, const ThemePalette& palette, SettingsApp& app) {
  row.add(ui::image(icons.ui_globe, 20.0f));
  row.add(ui::gap(8.0f));
  row.add(title_block("Modèle Whisper Velis (Norvane)", 13.5f,
                      "Modèle souverain d'Sipral pour la transcription vocale", palette));
  const bool loading = app.model_list.job.running();
  row.add_right(ui::button(
      refresh_style("models_refresh", loading ? "Chargement..." : "Actualiser", icons.ui_check, !loading, palette),
      [&app] { refresh_models(app); }));
  row.add_right(ui::gap(6.0f));
  row.add_right(ui::combo("model_combo", 230.0f, {model_combo_preview(app.config.model), 12.5f, true, palette[11]},
                          [&app, palette] {
                            bool changed = false;
                            model_combo_entries(app.config.model, app.model_list.ids, palette, changed);
                            if (changed) save_config(app);
                          }));
}

uint32_t model_status_color(std::string_view status, const ThemePalette& palette) {
  if (status.find("chargés") != std::string_view::npos) return palette[8];
  if (status.find("Erreur") != std::string_view::npos) return palette[10];
  return palette[12];
}

void model_status_line(const ThemePalette& palette, const SettingsApp& app) {
  if (!app.model_list.status) return;
  ui::vgap(4.0f);
  ui::line(ui::label({*app.model_list.status, 11.5f, false, model_status_color(*app.model_list.status, palette)}, true));
}

void manual_model_entry(ui::Row& row, std::string& model, bool& dirty, bool& manual_model,
                        const ThemePalette& palette) {
  row.add(ui::checkbox("manual_model", manual_model, {}, "Saisir manuellement le nom d'un modèle"));
  if (!manual_model) return;
  row.add(ui::gap(8.0f));
  row.add(ui::label({"Identifiant :", ui::BODY_SIZE, false, palette[11]}));
  ui::FieldStyle field;
  field.id = "manual_model_id";
  field.width = 220.0f;
  row.add(ui::text_field(std::move(field), model, [&dirty] { dirty = true; }));
}

void custom_prompt_block(const ThemePalette& palette, SettingsApp& app) {
  ui::line(ui::label({"Vocabulaire personnalisé (prompt Whisper optionnel)", 13.0f, true, palette[11]}));
  ui::line(ui::label({"Listez des noms propres, sigles ou termes techniques pour améliorer leur orthographe "
                      "(ex : Norvane, Pronote, ENT, PGCD, Sipral).",
                      11.5f, false, palette[12]},
                     true));
  ui::vgap(4.0f);
  ui::FieldStyle field;
  field.id = "custom_prompt";
  field.width = 0.0f;
  field.hint = "Ex : Norvane, Pronote, ENT, Quarvel, Sipral...";
  ui::line(ui::text_field(std::move(field), app.config.custom_prompt, [&app] { app.dirty = true; }));
}

void language_row(ui::Row& row, const SettingsIcons& icons, const ThemePalette& palette, SettingsApp& app) {
  row.add(ui::image(icons.ui_globe, 20.0f));
  row.add(ui::gap(8.0f));
  row.add(title_block("Langue de la parole", 13.5f, "Langue principale pour la reconnaissance Whisper", palette));
  for (size_t i = 0; i < LANGUAGE_CHOICES.size(); ++i) {
    const LanguageChoice& choice = LANGUAGE_CHOICES[i];
    const bool selected = app.config.language == choice.code;
    ui::ButtonStyle s = ui::choice_button(palette, "language_" + std::to_string(i), choice.text, 12.0f, selected);
    s.hand_cursor = false;
    row.add_right(ui::button(std::move(s), [&app, selected, code = choice.code] {
      if (selected) return;
      app.config.language = code;
      save_config(app);
    }));
    row.add_right(ui::gap(4.0f));
  }
}

// ---- Microphone ---------------------------------------------------------------------------

std::string device_combo_preview(const std::string& audio_device) {
  return unicode::trim(audio_device).empty() ? std::string(DEFAULT_DEVICE_PREVIEW) : audio_device;
}

void audio_device_combo_entries(std::string& audio_device, const std::vector<std::string>& devices,
                                const ThemePalette& palette, bool& changed) {
  auto entry = [&](const std::string& label, const std::string& value, bool white) {
    const bool selected = audio_device == value;
    if (ui::selectable("device_entry", {label, ui::BODY_SIZE, false, white ? ui::WHITE : palette[11]}, selected) &&
        !selected) {
      audio_device = value;
      changed = true;
    }
  };
  {
    ui::IdScope scope("device_default");
    entry(DEFAULT_DEVICE_ENTRY, std::string(), unicode::trim(audio_device).empty());
  }
  clipped_entries(devices.size(), [&](size_t i) { entry(devices[i], devices[i], devices[i] == audio_device); });
}

void audio_device_row(ui::Row& row, const SettingsIcons& icons, const ThemePalette& palette, SettingsApp& app) {
  row.add(ui::image(icons.ui_mic, 20.0f));
  row.add(ui::gap(8.0f));
  row.add(title_block("Source audio (Microphone)", 13.5f, "Choisir le microphone utilisé pour capter votre voix",
                      palette));
  row.add_right(ui::button(refresh_style("devices_refresh", "Actualiser", icons.ui_check, true, palette),
                           [&app] { start_device_list(app); }));
  row.add_right(ui::gap(6.0f));
  row.add_right(ui::combo("device_combo", 240.0f,
                          {device_combo_preview(app.config.audio_device), 12.5f, true, palette[11]},
                          [&app, palette] {
                            bool changed = false;
                            audio_device_combo_entries(app.config.audio_device, app.device_list.names, palette, changed);
                            if (!changed) return;
                            stop_mic_test(app);
                            save_config(app);
                          }));
}

uint32_t level_bar_color(float level, const ThemePalette& palette) {
  if (level > 0.85f) return palette[10];
  if (level > 0.55f) return LEVEL_AMBER;
  return palette[8];
}

namespace {
ui::Item level_bar(const SettingsApp& app, const ThemePalette& palette) {
  const float level = mic_test_level(app);
  const uint32_t back = palette[15];
  const uint32_t fill = level_bar_color(level, palette);
  return ui::custom(
      -10.0f, LEVEL_BAR_HEIGHT,
      [level, back, fill](const ImRect& r) {
        ImDrawList* draw = ImGui::GetWindowDrawList();
        const float radius = ui::px(7.0f);
        draw->AddRectFilled(r.Min, r.Max, ui::color(back), radius);
        const float width = r.GetWidth() * level;
        if (width > ui::px(1.0f))
          draw->AddRectFilled(r.Min, ImVec2(r.Min.x + width, r.Max.y), ui::color(fill), radius);
      },
      LEVEL_BAR_MIN_WIDTH);
}

// What follows the test button, for the state at the moment it is measured or drawn: a click on
// the button in this frame (drawn just before) already shows its outcome.
ui::Item test_state_item(const SettingsApp& app, const ThemePalette& palette) {
  if (app.microphone.test) return level_bar(app, palette);
  if (app.microphone.message) return ui::label({"⚠ " + *app.microphone.message, 11.5f, false, palette[10]});
  return ui::label({"Parlez pour vérifier en direct que votre voix est captée.", 11.5f, false, palette[12]});
}
}  // namespace

void microphone_test_row(ui::Row& row, SettingsApp& app, const ThemePalette& palette) {
  const bool running = app.microphone.test.has_value();
  ui::ButtonStyle s =
      ui::neutral_button(palette, "mic_test", running ? "Arrêter le test micro" : "Tester le microphone", 12.0f, true);
  if (running) {  // white on the error colour while it listens
    s.text.color = ui::WHITE;
    s.fill = palette[10];
  }
  row.add(ui::button(std::move(s), [&app] { toggle_mic_test(app); }));
  row.add(ui::gap(10.0f));
  // Measured before the button's click handler runs, drawn after it: the item is measured again
  // for what it shows at drawing time, so a click's outcome shows in its own frame.
  auto max_width = std::make_shared<float>(0.0f);
  ui::Item state;
  state.measure = [&app, palette, max_width](float width) {
    *max_width = width;
    return test_state_item(app, palette).measure(width);
  };
  state.draw = [&app, palette, max_width](const ImRect& rect) {
    ui::Item now = test_state_item(app, palette);
    const ImVec2 size = now.measure(*max_width);
    const float y = rect.GetCenter().y - size.y * 0.5f;
    now.draw(ImRect(ImVec2(rect.Min.x, y), ImVec2(rect.Min.x + size.x, y + size.y)));
  };
  row.add(std::move(state));
}

void max_duration_row(ui::Row& row, const ThemePalette& palette, SettingsApp& app) {
  row.add(title_block("Durée maximale par dictée", 13.0f,
                      "Sécurité anti-oubli : arrête et transcrit automatiquement au-delà", palette));
  for (const DurationChoice& choice : MAX_DURATION_CHOICES) {
    const bool selected = app.config.max_recording_secs == choice.seconds;
    row.add_right(ui::button(
        ui::choice_button(palette, "duration_" + std::to_string(choice.seconds), choice.text, 12.0f, selected),
        [&app, selected, seconds = choice.seconds] {
          if (selected) return;
          app.config.max_recording_secs = seconds;
          save_config(app);
        }));
    row.add_right(ui::gap(4.0f));
  }
}
