// Rows of the general tab.
#include "ui/general_rows.h"

#include <algorithm>

#include "core/unicode.h"
#include "ui/mic_test.h"
#include "ui/save.h"
#include "ui/styles.h"
#include "ui/text_styles.h"
#include "ui/workers.h"

namespace {

// Title over description, as every row of the tab starts.
ui::Item title_block(const char* title, float title_size, const char* description, const ThemePalette& p) {
  return ui::column(
      {ui::label({title, title_size, true, p.text}), ui::label({description, ui::CAPTION_SIZE, false, p.muted_text})});
}

// The neutral "Actualiser" of the model and device rows.
ui::ButtonStyle refresh_style(std::string id, const char* text, TextureId icon, bool enabled, const ThemePalette& p) {
  ui::ButtonStyle s = ui::with_icon(ui::neutral_button(p, std::move(id), text, ui::CONTROL_SIZE), icon, 13.0f);
  s.enabled = enabled;
  return s;
}

// Combo entries, drawn through a clipper: a list of ten thousand ids costs only the visible ones.
template <class EntryFn>
void clipped_entries(size_t count, EntryFn entry) {
  // The clipper counts in int, hence the clamp on the size. It steps over ranges of visible rows
  // and works out their position from a common row height, so the entries must all be equally
  // tall.
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(std::min<size_t>(count, static_cast<size_t>(INT32_MAX))));
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      // Callers give every entry the same id text; the index scope is what keeps the entries apart
      // for ImGui.
      ui::IdScope scope(i);
      entry(static_cast<size_t>(i));
    }
  }
}

}  // namespace

// ---- Appearance and behaviour -------------------------------------------------------------

void theme_row(const DrawContext& ctx) {
  SettingsApp& app = ctx.app;
  const ThemePalette& palette = ctx.palette;
  ui::Row row;
  row.add(title_block("Thème graphique", ui::TITLE_SIZE,
                      "Basculer entre le mode sombre reposant et le mode clair haute visibilité", palette));
  const bool light = theme_is_light(app.config.theme);
  auto theme_button = [&](const char* id, const char* text, TextureId icon, bool selected, const char* value) {
    ui::ButtonStyle s = ui::with_icon(ui::choice_button(palette, id, text, ui::BODY_SIZE, selected), icon, 15.0f);
    return ui::button(std::move(s), [&app, selected, value] {
      if (selected) return;
      app.config.theme = value;
      save_config(app);
    });
  };
  row.add_right(theme_button("theme_light", "Clair", ctx.icons.ui_sun, light, "light"));
  row.add_right(ui::gap(6.0f));
  row.add_right(theme_button("theme_dark", "Sombre", ctx.icons.ui_moon, !light, "dark"));
  row.end();
}

// The handler keeps references to `value` and `changed`, so both must outlive the row until its
// end() has run. `changed` is only ever raised here, so one flag can gather several toggles and
// the caller has to clear it.
void setting_toggle(ui::Row& row, const std::string& id, bool& value, bool& changed) {
  row.add_right(ui::checkbox(id, value, [&changed] { changed = true; }));
}

// The row functions below pick their entry by position, so inserting or moving an entry means
// changing their indexes too. The member pointers tie each text to its Config field and its icon
// without needing an instance of either.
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

void behaviour_row(const DrawContext& ctx, const BehaviourRow& def, bool& behaviour_changed) {
  ui::Row row;
  row.add(ui::image(ctx.icons.*def.icon, 20.0f));
  row.add(ui::gap(8.0f));
  row.add(title_block(def.title, ui::TITLE_SIZE, def.description, ctx.palette));
  setting_toggle(row, def.id, ctx.app.config.*def.field, behaviour_changed);
  row.end();
}

void punctuation_row(const DrawContext& ctx, bool& behaviour_changed) {
  behaviour_row(ctx, BEHAVIOUR_ROWS[0], behaviour_changed);
}
void restore_clipboard_row(const DrawContext& ctx, bool& behaviour_changed) {
  behaviour_row(ctx, BEHAVIOUR_ROWS[1], behaviour_changed);
}
void floating_indicator_row(const DrawContext& ctx, bool& behaviour_changed) {
  behaviour_row(ctx, BEHAVIOUR_ROWS[2], behaviour_changed);
}
void sound_feedback_row(const DrawContext& ctx, bool& behaviour_changed) {
  behaviour_row(ctx, BEHAVIOUR_ROWS[3], behaviour_changed);
}
void notifications_row(const DrawContext& ctx, bool& behaviour_changed) {
  behaviour_row(ctx, BEHAVIOUR_ROWS[4], behaviour_changed);
}
void autostart_row(const DrawContext& ctx, bool& behaviour_changed) {
  behaviour_row(ctx, BEHAVIOUR_ROWS[5], behaviour_changed);
}

// ---- Model and language -------------------------------------------------------------------

std::string model_entry_label(std::string_view id) {
  // Only the lower-case copy is searched, so case does not matter, and the label keeps the id as
  // written: "Whisper-X" becomes "Whisper-X  (Recommandé)", while "chat-7b" becomes "chat-7b
  // (LLM)".
  const std::string lower = unicode::to_lower(id);
  const bool speech =
      lower.find("whisper") != std::string::npos || lower.find("audio") != std::string::npos;
  std::string label(id);
  label += speech ? "  (Recommandé)" : "  (LLM)";
  return label;
}

std::string model_combo_preview(const std::string& model) {
  // A model made only of spaces counts as unset and shows the default text. Any other value is
  // shown untrimmed, exactly as stored.
  return unicode::trim(model).empty() ? std::string(DEFAULT_MODEL_PREVIEW) : model;
}

void model_combo_entries(std::string& model, const std::vector<std::string>& models, const ThemePalette& palette,
                         bool& changed) {
  clipped_entries(models.size(), [&](size_t i) {
    const std::string& id = models[i];
    const bool selected = model == id;
    if (ui::selectable("model_entry",
                       {model_entry_label(id), ui::BODY_SIZE, false, selected ? ui::WHITE : palette.text}, selected) &&
        !selected) {
      model = id;
      changed = true;
    }
  });
}

void model_row(const DrawContext& ctx) {
  SettingsApp& app = ctx.app;
  const ThemePalette& palette = ctx.palette;
  const SettingsIcons& icons = ctx.icons;
  ui::Row row;
  row.add(ui::image(icons.ui_globe, 20.0f));
  row.add(ui::gap(8.0f));
  row.add(title_block("Modèle Whisper Velis (Norvane)", ui::TITLE_SIZE,
                      "Modèle souverain d'Sipral pour la transcription vocale", palette));
  const bool loading = app.model_list.job.running();
  row.add_right(ui::button(
      refresh_style("models_refresh", loading ? "Chargement..." : "Actualiser", icons.ui_check, !loading, palette),
      [&app] { refresh_models(app); }));
  row.add_right(ui::gap(6.0f));
  row.add_right(ui::combo("model_combo", 230.0f,
                          {model_combo_preview(app.config.model), ui::BODY_SIZE, true, palette.text}, [&app, &palette] {
                            bool changed = false;
                            model_combo_entries(app.config.model, app.model_list.ids, palette, changed);
                            if (changed) save_config(app);
                          }));
  row.end();
}

uint32_t model_status_color(std::string_view status, const ThemePalette& palette) {
  if (status.find("chargés") != std::string_view::npos) return palette.success;
  if (status.find("Erreur") != std::string_view::npos) return palette.error;
  return palette.muted_text;
}

void model_status_line(const DrawContext& ctx) {
  const SettingsApp& app = ctx.app;
  const ThemePalette& palette = ctx.palette;
  if (!app.model_list.status) return;
  ui::vgap(4.0f);
  ui::line(
      ui::label({*app.model_list.status, ui::CAPTION_SIZE, false, model_status_color(*app.model_list.status, palette)}, true));
}

void manual_model_entry(const DrawContext& ctx) {
  SettingsApp& app = ctx.app;
  ui::Row row;
  row.add(ui::checkbox("manual_model", app.model_list.manual, {}, "Saisir manuellement le nom d'un modèle"));
  if (app.model_list.manual) {
    row.add(ui::gap(8.0f));
    row.add(ui::label({"Identifiant :", ui::BODY_SIZE, false, ctx.palette.text}));
    ui::FieldStyle field;
    field.id = "manual_model_id";
    field.width = 220.0f;
    row.add(ui::text_field(std::move(field), app.config.model, [&app] { app.dirty = true; }));
  }
  row.end();
}

void custom_prompt_block(const DrawContext& ctx) {
  SettingsApp& app = ctx.app;
  const ThemePalette& palette = ctx.palette;
  ui::line(ui::label({"Vocabulaire personnalisé (prompt Whisper optionnel)", ui::SUBTITLE_SIZE, true, palette.text}));
  ui::line(ui::label({"Listez des noms propres, sigles ou termes techniques pour améliorer leur orthographe "
                      "(ex : Norvane, Pronote, ENT, PGCD, Sipral).",
                      ui::CAPTION_SIZE, false, palette.muted_text},
                     true));
  ui::vgap(4.0f);
  ui::FieldStyle field;
  field.id = "custom_prompt";
  field.width = 0.0f;
  field.hint = "Ex : Norvane, Pronote, ENT, Quarvel, Sipral...";
  ui::line(ui::text_field(std::move(field), app.config.custom_prompt, [&app] { app.dirty = true; }));
}

void language_row(const DrawContext& ctx) {
  SettingsApp& app = ctx.app;
  const ThemePalette& palette = ctx.palette;
  const SettingsIcons& icons = ctx.icons;
  ui::Row row;
  row.add(ui::image(icons.ui_globe, 20.0f));
  row.add(ui::gap(8.0f));
  row.add(
      title_block("Langue de la parole", ui::TITLE_SIZE, "Langue principale pour la reconnaissance Whisper", palette));
  for (size_t i = 0; i < LANGUAGE_CHOICES.size(); ++i) {
    const LanguageChoice& choice = LANGUAGE_CHOICES[i];
    const bool selected = app.config.language == choice.code;
    ui::ButtonStyle s =
        ui::choice_button(palette, "language_" + std::to_string(i), choice.text, ui::CONTROL_SIZE, selected);
    s.hand_cursor = false;
    row.add_right(ui::button(std::move(s), [&app, selected, code = choice.code] {
      if (selected) return;
      app.config.language = code;
      save_config(app);
    }));
    row.add_right(ui::gap(4.0f));
  }
  row.end();
}

// ---- Microphone ---------------------------------------------------------------------------

std::string device_combo_preview(const std::string& audio_device) {
  // Same rule as for the model: a blank or all-space name stands for the default device, any other
  // name is shown as stored.
  return unicode::trim(audio_device).empty() ? std::string(DEFAULT_DEVICE_PREVIEW) : audio_device;
}

void audio_device_combo_entries(std::string& audio_device, const std::vector<std::string>& devices,
                                const ThemePalette& palette, bool& changed) {
  auto entry = [&](const std::string& label, const std::string& value, bool white) {
    const bool selected = audio_device == value;
    if (ui::selectable("device_entry", {label, ui::BODY_SIZE, false, white ? ui::WHITE : palette.text}, selected) &&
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

void audio_device_row(const DrawContext& ctx) {
  SettingsApp& app = ctx.app;
  const ThemePalette& palette = ctx.palette;
  const SettingsIcons& icons = ctx.icons;
  ui::Row row;
  row.add(ui::image(icons.ui_mic, 20.0f));
  row.add(ui::gap(8.0f));
  row.add(title_block("Source audio (Microphone)", ui::TITLE_SIZE,
                      "Choisir le microphone utilisé pour capter votre voix", palette));
  row.add_right(ui::button(refresh_style("devices_refresh", "Actualiser", icons.ui_check, true, palette),
                           [&app] { start_device_list(app); }));
  row.add_right(ui::gap(6.0f));
  row.add_right(ui::combo("device_combo", 240.0f,
                          {device_combo_preview(app.config.audio_device), ui::BODY_SIZE, true, palette.text},
                          [&app, &palette] {
                            bool changed = false;
                            audio_device_combo_entries(app.config.audio_device, app.device_list.names, palette, changed);
                            if (!changed) return;
                            stop_mic_test(app);
                            save_config(app);
                          }));
  row.end();
}

uint32_t level_bar_color(float level, const ThemePalette& palette) {
  if (level > 0.85f) return palette.error;
  if (level > 0.55f) return LEVEL_AMBER;
  return palette.success;
}

namespace {
ui::Item level_bar(const SettingsApp& app, const ThemePalette& palette) {
  const float level = mic_test_level(app);
  const uint32_t back = palette.inset_fill;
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
  if (app.microphone.message) return ui::label({"⚠ " + *app.microphone.message, ui::CAPTION_SIZE, false, palette.error});
  return ui::label(
      {"Parlez pour vérifier en direct que votre voix est captée.", ui::CAPTION_SIZE, false, palette.muted_text});
}
}  // namespace

void microphone_test_row(const DrawContext& ctx) {
  SettingsApp& app = ctx.app;
  const ThemePalette& palette = ctx.palette;
  ui::Row row;
  const bool running = app.microphone.test.has_value();
  ui::ButtonStyle s = ui::neutral_button(
      palette, "mic_test", running ? "Arrêter le test micro" : "Tester le microphone", ui::CONTROL_SIZE, true);
  if (running) {  // white on the error colour while it listens
    s.text.color = ui::WHITE;
    s.fill = palette.error;
  }
  row.add(ui::button(std::move(s), [&app] { toggle_mic_test(app); }));
  row.add(ui::gap(10.0f));
  // Measured before the button's click handler runs, drawn after it: the item is measured again
  // for what it shows at drawing time, so a click's outcome shows in its own frame.
  float max_width = 0.0f;
  ui::Item state;
  state.measure = [&app, &palette, &max_width](float width) {
    max_width = width;
    return test_state_item(app, palette).measure(width);
  };
  state.draw = [&app, &palette, &max_width](const ImRect& rect) {
    ui::Item now = test_state_item(app, palette);
    const ImVec2 size = now.measure(max_width);
    const float y = rect.GetCenter().y - size.y * 0.5f;
    now.draw(ImRect(ImVec2(rect.Min.x, y), ImVec2(rect.Min.x + size.x, y + size.y)));
  };
  row.add(std::move(state));
  row.end();
}

void max_duration_row(const DrawContext& ctx) {
  SettingsApp& app = ctx.app;
  const ThemePalette& palette = ctx.palette;
  ui::Row row;
  row.add(title_block("Durée maximale par dictée", ui::SUBTITLE_SIZE,
                      "Sécurité anti-oubli : arrête et transcrit automatiquement au-delà", palette));
  for (const DurationChoice& choice : MAX_DURATION_CHOICES) {
    const bool selected = app.config.max_recording_secs == choice.seconds;
    row.add_right(ui::button(ui::choice_button(palette, "duration_" + std::to_string(choice.seconds), choice.text,
                                               ui::CONTROL_SIZE, selected),
                             [&app, selected, seconds = choice.seconds] {
                               if (selected) return;
                               app.config.max_recording_secs = seconds;
                               save_config(app);
                             }));
    row.add_right(ui::gap(4.0f));
  }
  row.end();
}
