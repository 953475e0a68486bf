// The Hotkey tab: trigger mode, the active hotkey, changing it.
#include "ui/page.h"

void draw_hotkey_page(SettingsApp& app, const SettingsIcons& icons, const ThemePalette& p) {
  (void)app;
  (void)icons;

  section_heading(p[12], "MODE DE DÉCLENCHEMENT");
  ui::begin_frame(card_frame(p));
  // hotkey_mode_row
  ui::end_frame();

  section_heading(p[12], "RACCOURCI CLAVIER ACTIF");
  ui::begin_frame(card_frame(p));
  // active_hotkey_row
  ui::end_frame();

  section_heading(p[12], "MODIFIER LE RACCOURCI");
  ui::begin_frame(card_frame(p));
  // two labels; the capture button, or the listening banner while app.capturing_hotkey; divider;
  // a label; recommended_hotkeys_row in a wrapping row (ui::Row row(true)); divider;
  // manual_hotkey_row
  ui::end_frame();
}
