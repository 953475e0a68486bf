// The General tab: appearance, behaviour (one batched save), microphone, model, language.
#include "ui/page.h"
#include "ui/save.h"

void draw_general_page(SettingsApp& app, const SettingsIcons& icons, const ThemePalette& p) {
  (void)icons;

  section_heading(p[12], "APPARENCE DE L'INTERFACE");
  ui::begin_frame(card_frame(p));
  // theme_row
  ui::end_frame();

  section_heading(p[12], "COMPORTEMENT & RETOURS");
  bool behaviour_changed = false;
  ui::begin_frame(card_frame(p));
  // punctuation_row, divider, restore_clipboard_row, divider, floating_indicator_row, divider,
  // sound_feedback_row, divider, notifications_row, divider, autostart_row; each sets
  // behaviour_changed when the user flips it.
  ui::end_frame();
  // Any number of flips in one frame give one save.
  if (behaviour_changed) save_config(app);

  section_heading(p[12], "MICROPHONE D'ENREGISTREMENT");
  ui::begin_frame(card_frame(p));
  // audio_device_row, divider, microphone_test_row, divider, max_duration_row
  ui::end_frame();

  section_heading(p[12], "MODÈLE D'INTELLIGENCE ARTIFICIELLE");
  ui::begin_frame(card_frame(p));
  // model_row; the model-list status line when app.models_status is present; divider;
  // manual_model_entry; divider; the custom-prompt block
  ui::end_frame();

  section_heading(p[12], "LANGUE DE TRANSCRIPTION");
  ui::begin_frame(card_frame(p));
  // language_row
  ui::end_frame();
}
