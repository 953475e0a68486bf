// Rows of the hotkey tab and the state changes behind their clicks.
#include "ui/hotkey_rows.h"

#include "ui/hotkey_capture.h"
#include "ui/save.h"
#include "ui/styles.h"
#include "ui/text_styles.h"

namespace {

// One trigger-mode button. `value` is the text stored in config.hotkey_mode and also ends the
// button's id. `icon` is a pointer to member, so the table can be constexpr while the texture
// itself is looked up in ctx.icons at each draw.
struct ModeChoice {
  const char* value;
  const char* label;
  TextureId SettingsIcons::*icon;
};
constexpr ModeChoice kModeChoices[] = {
    {"hold", "Maintenir (Push-to-Talk)", &SettingsIcons::ui_mic},
    {"toggle", "Bascule (Toggle)", &SettingsIcons::ui_toggle},
};

// Anything but the exact text "hold" counts as toggle, so an empty or unknown mode shows "Bascule"
// as the selected button.
bool hold_selected(const Config& c) { return c.hotkey_mode == "hold"; }

// The listening banner: a click-sensitive area with its two lines each centred over it.
ui::Item banner(ui::Item area) {
  // Held by shared_ptr: the lines must outlive this function, and copies of the draw lambda share
  // them.
  auto lines = std::make_shared<ui::Item>(
      ui::column({ui::label({"ÉCOUTE DU CLAVIER EN COURS... Pressez votre combinaison (ex: Ctrl+<, F8...)",
                             ui::BODY_SIZE, false, ui::WHITE}),
                  ui::label({"(Cliquez ici ou appuyez sur Échap pour annuler)", ui::BODY_SIZE, false, ui::WHITE})},
                 true));
  // The item takes its size from the clickable area alone; the text is laid over it and never
  // makes it grow.
  ui::Item it;
  it.measure = area.measure;
  // The area is drawn first so that its fill lies under the text.
  it.draw = [area, lines](const ImRect& r) {
    area.draw(r);
    const float spacing = ui::spacing();
    ui::set_spacing(2.0f);  // two lines of one text, not two items
    const ImVec2 size = lines->measure(r.GetWidth());
    const ImVec2 at(r.Min.x + (r.GetWidth() - size.x) * 0.5f, r.Min.y + (r.GetHeight() - size.y) * 0.5f);
    lines->draw(ImRect(at, ImVec2(at.x + size.x, at.y + size.y)));
    // The spacing is toolkit-wide state: without this, whatever is drawn after the banner would
    // keep the 2.0.
    ui::set_spacing(spacing);
  };
  return it;
}

}  // namespace

// ---- State changes ------------------------------------------------------------------------

void choose_hotkey_mode(SettingsApp& app, std::string_view value) {
  // Both sides are reduced to "hold or not" before comparing. With "hold" stored, a click on
  // "toggle" gives false == true, so the change goes on; a click on "hold" gives true == true and
  // returns without a save.
  const bool selected = (value == "hold") == hold_selected(app.config);
  if (selected) return;
  app.config.hotkey_mode = std::string(value);
  save_config(app);
}

// The status text shows the stored form, such as "<ctrl>+<shift>+d", not the button's label.
void apply_recommended_hotkey(SettingsApp& app, const std::string& value) {
  app.config.hotkey = value;
  save_config_then_report(app, "Raccourci appliqué : " + value);  // a failed save keeps its error
}

// Nothing is copied or parsed here: the manual field edits config.hotkey in place, so the typed
// text is already there when the button is clicked.
void validate_manual_hotkey(SettingsApp& app) {
  save_config_then_report(app, "Raccourci validé : " + app.config.hotkey);
}

// ---- Rows ---------------------------------------------------------------------------------

void hotkey_mode_row(const DrawContext& ctx) {
  SettingsApp& app = ctx.app;
  const ThemePalette& p = ctx.palette;
  ui::Row row;
  row.add(ui::column({ui::label({"Comportement du raccourci", ui::TITLE_SIZE, true, p.text}),
                      ui::label({"Choisir la façon dont vous activez et arrêtez l'enregistrement vocal",
                                 ui::CAPTION_SIZE, false, p.muted_text})}));
  bool first = true;
  for (const ModeChoice& choice : kModeChoices) {  // "hold" first: it sits at the right edge
    if (!first) row.add_right(ui::gap(6));
    first = false;
    // The same test as in choose_hotkey_mode, so the highlighted button is the one whose click
    // changes nothing. One table entry is "hold" and the other is not, so exactly one is
    // highlighted.
    const bool selected = (std::string_view(choice.value) == "hold") == hold_selected(app.config);
    ui::ButtonStyle b = ui::with_icon(
        ui::choice_button(p, std::string("hotkey_mode_") + choice.value, choice.label, ui::CONTROL_SIZE, selected),
        ctx.icons.*choice.icon, 15.0f);
    // The lambda copies a pointer to a string literal, which stays valid after the loop; `app` is
    // held by reference and must outlive the button.
    row.add_right(ui::button(std::move(b), [&app, value = choice.value] { choose_hotkey_mode(app, value); }));
  }
  row.end();
}

// The caps are rebuilt from the config at every draw, so text typed in the manual field shows here
// before "Valider" saves it.
void active_hotkey_row(const DrawContext& ctx) {
  const ThemePalette& p = ctx.palette;
  ui::Row row;
  row.add(ui::image(ctx.icons.tab_keyboard, 22));
  row.add(ui::gap(8));
  row.add(ui::column({ui::label({"Combinaison globale active :", ui::CARD_TITLE_SIZE, true, p.text}),
                      ui::label({"Déclenche la dictée dans toute application (Échap pour annuler).", ui::CAPTION_SIZE,
                                 false, p.muted_text})}));
  std::vector<ui::Item> caps;
  for (std::string& cap : hotkey_key_caps(ctx.app.config.hotkey)) {
    // The "+" goes before each cap except the first: three keys give five items, cap + cap + cap.
    if (!caps.empty()) caps.push_back(ui::label({"+", ui::LARGE_TITLE_SIZE, true, p.muted_text}));
    ui::FrameStyle f;
    f.fill = p.key_cap_fill;
    f.border = p.accent;
    f.border_width = 1.5f;
    f.radius = 6.0f;
    f.margin_left = f.margin_right = 12.0f;
    f.margin_top = f.margin_bottom = 6.0f;
    caps.push_back(ui::frame(f, ui::label({std::move(cap), ui::CARD_TITLE_SIZE, true, p.text})));
  }
  row.add_right(ui::row_of(std::move(caps)));
  row.end();
}

void recommended_hotkeys_row(const DrawContext& ctx) {
  SettingsApp& app = ctx.app;
  const ThemePalette& p = ctx.palette;
  ui::Row row(/*wrap=*/true);
  for (size_t i = 0; i < RECOMMENDED_HOTKEYS.size(); ++i) {
    const HotkeyChoice& choice = RECOMMENDED_HOTKEYS[i];
    // The id comes from the position in the table, "recommended_hotkey_0" onwards, so it does not
    // depend on the label's text.
    row.add(ui::button(ui::neutral_button(p, "recommended_hotkey_" + std::to_string(i), choice.label, ui::CONTROL_SIZE),
                       [&app, value = choice.value] { apply_recommended_hotkey(app, value); }));
  }
  row.end();
}

// Typing changes the hotkey in memory and marks the app dirty; this row saves only when its button
// is clicked.
void manual_hotkey_row(const DrawContext& ctx) {
  SettingsApp& app = ctx.app;
  const ThemePalette& p = ctx.palette;
  ui::Row row;
  row.add(ui::label({"Saisie textuelle manuelle :", ui::CONTROL_SIZE, false, p.muted_text}));
  ui::FieldStyle field;
  field.id = "manual_hotkey";
  field.width = 160.0f;
  row.add(ui::text_field(std::move(field), app.config.hotkey, [&app] { app.dirty = true; }));
  row.add(ui::button(ui::neutral_button(p, "manual_hotkey_apply", "Valider", ui::CONTROL_SIZE),
                     [&app] { validate_manual_hotkey(app); }));
  row.end();
}

// Chooses by the UI thread's `active` flag, not by the listener's atomic one. A click changes that
// flag through start or cancel, and the next draw shows the other form.
void hotkey_capture_control(const DrawContext& ctx) {
  SettingsApp& app = ctx.app;
  const ThemePalette& p = ctx.palette;
  if (app.hotkey_capture.active) {
    ui::ButtonStyle b;
    b.id = "hotkey_capture_banner";
    b.fill = p.error;
    b.border.reset();
    b.radius = 8.0f;
    b.full_width = true;
    b.exact_size = {0.0f, 52.0f};
    // The whole banner is one button without a label of its own, so a click anywhere on it cancels
    // the capture; banner() adds the text.
    ui::line(banner(ui::button(std::move(b), [&app] { cancel_hotkey_capture(app); })));
  } else {
    ui::ButtonStyle b =
        ui::with_icon(ui::accent_button(p, "hotkey_capture_start",
                                        "Enregistrer une nouvelle combinaison (cliquer puis appuyer sur vos touches)",
                                        ui::SUBTITLE_SIZE),
                      ctx.icons.tab_keyboard, 18.0f);
    b.radius = 8.0f;  // the tab's wide button, rounder than the others
    b.full_width = true;
    b.exact_size = {0.0f, 44.0f};
    ui::line(ui::button(std::move(b), [&app] { start_hotkey_capture(app); }));
  }
}
