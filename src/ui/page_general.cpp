// The General tab: appearance, behaviour (one batched save), microphone, model, language.
#include <iterator>
#include <utility>

#include "ui/general_rows.h"
#include "ui/page.h"
#include "ui/save.h"

void draw_general_page(SettingsApp& app, const SettingsIcons& icons, const ThemePalette& p) {
  section_heading(p[12], "APPARENCE DE L'INTERFACE");
  ui::begin_frame(card_frame(p));
  {
    ui::Row row;
    theme_row(row, p, app, icons);
  }
  ui::end_frame();

  section_heading(p[12], "COMPORTEMENT & RETOURS");
  bool behaviour_changed = false;
  ui::begin_frame(card_frame(p));
  using BehaviourRowFn = void (*)(ui::Row&, const SettingsIcons&, const ThemePalette&, bool&, bool&);
  const std::pair<BehaviourRowFn, bool*> behaviour[] = {
      {punctuation_row, &app.config.format_punctuation}, {restore_clipboard_row, &app.config.restore_clipboard},
      {floating_indicator_row, &app.config.floating_indicator}, {sound_feedback_row, &app.config.sound_feedback},
      {notifications_row, &app.config.show_notifications}, {autostart_row, &app.config.autostart}};
  for (size_t i = 0; i < std::size(behaviour); ++i) {
    if (i > 0) row_divider(p[5]);
    ui::Row row;
    behaviour[i].first(row, icons, p, *behaviour[i].second, behaviour_changed);
  }
  ui::end_frame();
  // Any number of flips in one frame give one save.
  if (behaviour_changed) save_config(app);

  section_heading(p[12], "MICROPHONE D'ENREGISTREMENT");
  ui::begin_frame(card_frame(p));
  {
    ui::Row row;
    audio_device_row(row, icons, p, app);
  }
  row_divider(p[5]);
  {
    ui::Row row;
    microphone_test_row(row, app, p);
  }
  row_divider(p[5]);
  {
    ui::Row row;
    max_duration_row(row, p, app);
  }
  ui::end_frame();

  section_heading(p[12], "MODÈLE D'INTELLIGENCE ARTIFICIELLE");
  ui::begin_frame(card_frame(p));
  {
    ui::Row row;
    model_row(row, icons, p, app);
  }
  model_status_line(p, app);
  row_divider(p[5]);
  {
    ui::Row row;
    manual_model_entry(row, app.config.model, app.dirty, app.model_list.manual, p);
  }
  row_divider(p[5]);
  custom_prompt_block(p, app);
  ui::end_frame();

  section_heading(p[12], "LANGUE DE TRANSCRIPTION");
  ui::begin_frame(card_frame(p));
  {
    ui::Row row;
    language_row(row, icons, p, app);
  }
  ui::end_frame();
}
