// The Hotkey tab: trigger mode, the active hotkey, changing it.
#include "ui/hotkey_rows.h"
#include "ui/page.h"
#include "ui/text_styles.h"

void draw_hotkey_page(const DrawContext& ctx) {
  const ThemePalette& p = ctx.palette;
  section_heading(p.muted_text, "MODE DE DÉCLENCHEMENT");
  ui::begin_frame(card_frame(p));
  hotkey_mode_row(ctx);
  ui::end_frame();

  section_heading(p.muted_text, "RACCOURCI CLAVIER ACTIF");
  ui::begin_frame(card_frame(p));
  active_hotkey_row(ctx);
  ui::end_frame();

  section_heading(p.muted_text, "MODIFIER LE RACCOURCI");
  ui::begin_frame(card_frame(p));
  ui::line(ui::label({"Enregistrement direct au clavier :", ui::TITLE_SIZE, true, p.text}));
  ui::line(ui::label({"Cliquez sur le bouton ci-dessous, puis appuyez directement sur les touches souhaitées.",
                      ui::CAPTION_SIZE, false, p.muted_text},
                     true));
  ui::vgap(8);
  hotkey_capture_control(ctx);
  row_divider(p.divider);
  ui::line(ui::label({"Ou choisir un raccourci recommandé en un clic :", ui::SUBTITLE_SIZE, true, p.text}));
  ui::vgap(6);
  recommended_hotkeys_row(ctx);
  row_divider(p.divider);
  manual_hotkey_row(ctx);
  ui::end_frame();
}
