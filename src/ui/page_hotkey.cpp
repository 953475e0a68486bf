// The Hotkey tab: trigger mode, the active hotkey, changing it.
#include "ui/hotkey_rows.h"
#include "ui/page.h"

// Lays out three cards: the trigger mode, the hotkey in force, and three ways to change it, namely
// pressing the keys, picking a recommended one or entering it by hand.
void draw_hotkey_page(SettingsApp& app, const SettingsIcons& icons, const ThemePalette& p) {
  section_heading(p[12], "MODE DE DÉCLENCHEMENT");
  ui::begin_frame(card_frame(p));
  {
    ui::Row row;
    hotkey_mode_row(row, p, app, icons);
  }
  ui::end_frame();

  section_heading(p[12], "RACCOURCI CLAVIER ACTIF");
  ui::begin_frame(card_frame(p));
  {
    ui::Row row;
    // Drawn before the controls that change the hotkey, so a change they make to the setting
    // during this frame shows here on the next one.
    active_hotkey_row(row, icons, p, app.config.hotkey);
  }
  ui::end_frame();

  section_heading(p[12], "MODIFIER LE RACCOURCI");
  ui::begin_frame(card_frame(p));
  ui::line(ui::label({"Enregistrement direct au clavier :", 13.5f, true, p[11]}));
  ui::line(ui::label(
      {"Cliquez sur le bouton ci-dessous, puis appuyez directement sur les touches souhaitées.", 11.5f, false, p[12]},
      true));
  ui::vgap(8);
  hotkey_capture_control(p, app, icons);
  row_divider(p[5]);
  ui::line(ui::label({"Ou choisir un raccourci recommandé en un clic :", 13.0f, true, p[11]}));
  ui::vgap(6);
  {
    ui::Row row(true);
    recommended_hotkeys_row(row, p, app);
  }
  row_divider(p[5]);
  {
    ui::Row row;
    manual_hotkey_row(row, p, app);
  }
  ui::end_frame();
}
