// The General tab: appearance, behaviour (one batched save), microphone, model, language.
#include <iterator>

#include "ui/general_rows.h"
#include "ui/page.h"
#include "ui/save.h"

void draw_general_page(const DrawContext& ctx) {
  SettingsApp& app = ctx.app;
  const ThemePalette& p = ctx.palette;
  section_heading(p.muted_text, "APPARENCE DE L'INTERFACE");
  ui::begin_frame(card_frame(p));
  theme_row(ctx);
  ui::end_frame();

  section_heading(p.muted_text, "COMPORTEMENT & RETOURS");
  bool behaviour_changed = false;
  ui::begin_frame(card_frame(p));
  using BehaviourRowFn = void (*)(const DrawContext&, bool&);
  const BehaviourRowFn behaviour[] = {punctuation_row,    restore_clipboard_row, floating_indicator_row,
                                      sound_feedback_row, notifications_row,     autostart_row};
  for (size_t i = 0; i < std::size(behaviour); ++i) {
    if (i > 0) row_divider(p.divider);
    behaviour[i](ctx, behaviour_changed);
  }
  ui::end_frame();
  // Any number of flips in one frame give one save.
  if (behaviour_changed) save_config(app);

  section_heading(p.muted_text, "MICROPHONE D'ENREGISTREMENT");
  ui::begin_frame(card_frame(p));
  audio_device_row(ctx);
  row_divider(p.divider);
  microphone_test_row(ctx);
  row_divider(p.divider);
  max_duration_row(ctx);
  ui::end_frame();

  section_heading(p.muted_text, "MODÈLE D'INTELLIGENCE ARTIFICIELLE");
  ui::begin_frame(card_frame(p));
  model_row(ctx);
  model_status_line(ctx);
  row_divider(p.divider);
  manual_model_entry(ctx);
  row_divider(p.divider);
  custom_prompt_block(ctx);
  ui::end_frame();

  section_heading(p.muted_text, "LANGUE DE TRANSCRIPTION");
  ui::begin_frame(card_frame(p));
  language_row(ctx);
  ui::end_frame();
}
