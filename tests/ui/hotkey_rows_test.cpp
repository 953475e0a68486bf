// The hotkey tab's rows through the headless driver: the trigger mode, the key caps, the capture
// button and banner, the recommended buttons and the manual entry, with failed saves (the row's
// text only after a save that went through) and outsized hotkey texts.
#include <gtest/gtest.h>

#include <string>

#include "ui/driver.h"
#include "ui/hotkey_rows.h"

namespace {

using Kind = ui::TraceEntry::Kind;
using uitest::Driver;
using uitest::FakeSystem;

// The hotkey page's rows in a window covering the display, as the page draws them.
struct HotkeyTab : ::testing::Test {
  // The app keeps a pointer into this object. Members are destroyed in reverse order, so declaring
  // it first keeps the fake system alive until after the app is gone.
  FakeSystem fs;
  SettingsApp app;
  SettingsIcons icons = uitest::fake_icons();
  Driver d;
  // draw() looks the palette up from this name on every frame, but the ImGui style changes only
  // through apply_theme_visuals, so a test that switches themes has to do both.
  std::string theme = "dark";

  HotkeyTab() {
    app.sys = &fs.sys;
    apply_theme_visuals(theme);
  }

  void draw() {
    const ThemePalette p = theme_palette(theme);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##root", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ui::set_spacing(10);
    const DrawContext ctx{app, p, icons};
    hotkey_mode_row(ctx);
    active_hotkey_row(ctx);
    hotkey_capture_control(ctx);
    recommended_hotkeys_row(ctx);
    manual_hotkey_row(ctx);
    ImGui::End();
  }
  void frame() { d.frame([this] { draw(); }); }

  // A missing text is recorded as a failure and an empty entry is returned, so the test carries on
  // instead of dereferencing null. Callers finish with the reference before they draw another
  // frame.
  const ui::TraceEntry& drawn(std::string_view text) {
    const ui::TraceEntry* e = d.find_trace(text);
    if (!e) ADD_FAILURE() << "nothing drawn with the text " << text;
    static const ui::TraceEntry none;
    return e ? *e : none;
  }
  // The driver draws the rows itself while it looks for the text, so no frame() is needed first.
  // The ASSERT leaves only this helper; the calling test goes on after a miss.
  void click(std::string_view text) {
    ASSERT_TRUE(d.click_text(text, [this] { draw(); })) << "nothing drawn with the text " << text;
  }
  // Caps are recognised by style alone: strong labels of size 14, in drawing order. The row's
  // caption has the same style and is excluded by its text, while the "+" signs drop out because
  // they are size 15. Another label in that style would show up as a cap.
  std::vector<std::string> caps() {
    std::vector<std::string> out;
    for (const ui::TraceEntry& e : d.trace())
      if (e.kind == Kind::Label && e.size == 14.0f && e.strong && e.text != "Combinaison globale active :") out.push_back(e.text);
    return out;
  }
};

TEST_F(HotkeyTab, ModeButtonsShowTheSelectionAndSaveOnlyAChange) {
  const ThemePalette p = theme_palette("dark");
  frame();
  const ui::TraceEntry& hold = drawn("Maintenir (Push-to-Talk)");
  const ui::TraceEntry& toggle = drawn("Bascule (Toggle)");
  EXPECT_EQ(toggle.fill, p.accent);
  EXPECT_EQ(toggle.color, ui::WHITE);
  EXPECT_EQ(hold.fill, p.neutral_fill);
  EXPECT_EQ(hold.color, p.text);
  EXPECT_LT(toggle.rect.Max.x, hold.rect.Min.x) << "hold sits at the right edge, toggle left of it";

  click("Bascule (Toggle)");
  EXPECT_TRUE(fs.writes.empty()) << "the selected button does nothing";
  click("Maintenir (Push-to-Talk)");
  ASSERT_EQ(fs.writes.size(), 1u);
  EXPECT_EQ(fs.writes[0].hotkey_mode, "hold");
  EXPECT_EQ(app.status, "Modifications enregistrées et activées !");
  frame();
  EXPECT_EQ(drawn("Maintenir (Push-to-Talk)").fill, p.accent);
}

TEST_F(HotkeyTab, ModeOtherThanExactlyHoldCountsAsToggle) {
  app.config.hotkey_mode = "Hold";
  frame();
  EXPECT_EQ(drawn("Bascule (Toggle)").fill, theme_palette("dark").accent);
  click("Bascule (Toggle)");
  EXPECT_TRUE(fs.writes.empty());
  EXPECT_EQ(app.config.hotkey_mode, "Hold");
  click("Maintenir (Push-to-Talk)");
  EXPECT_EQ(app.config.hotkey_mode, "hold");
  EXPECT_EQ(fs.writes.size(), 1u);
}

TEST_F(HotkeyTab, KeyCapsReadLeftToRightAndEndAtTheRightEdge) {
  const ThemePalette p = theme_palette("dark");
  app.config.hotkey = "<ctrl>+<";
  frame();
  EXPECT_EQ(caps(), (std::vector<std::string>{"Ctrl", "< >"}));
  const ui::TraceEntry& ctrl = drawn("Ctrl");
  const ui::TraceEntry& plus = drawn("+");
  const ui::TraceEntry& less = drawn("< >");
  EXPECT_LT(ctrl.rect.Max.x, plus.rect.Min.x);
  EXPECT_LT(plus.rect.Max.x, less.rect.Min.x);
  EXPECT_EQ(plus.size, 15.0f);
  EXPECT_EQ(plus.color, p.muted_text);
  // Each cap is a frame in `key_cap_fill` bordered in `accent` around its label.
  int cap_frames = 0;
  for (const ui::TraceEntry* f : d.find_all(Kind::Frame))
    if (f->fill == p.key_cap_fill && f->border == p.accent) {
      ++cap_frames;
      EXPECT_TRUE(f->rect.Contains(ctrl.rect) || f->rect.Contains(less.rect));
    }
  EXPECT_EQ(cap_frames, 2);
  const float right_edge = ImGui::GetIO().DisplaySize.x - ImGui::GetStyle().WindowPadding.x;
  EXPECT_NEAR(less.rect.Max.x + 12, right_edge, 1.0f) << "the last cap's frame ends at the edge";

  // The caps follow the working copy, before any save.
  app.config.hotkey = "";
  frame();
  EXPECT_EQ(caps(), (std::vector<std::string>{"Ctrl", "Alt", "Espace"}));
}

TEST_F(HotkeyTab, CaptureButtonArmsAndTheBannerCancels) {
  frame();
  const ui::TraceEntry& button = drawn("Enregistrer une nouvelle combinaison (cliquer puis appuyer sur vos touches)");
  EXPECT_NEAR(button.rect.GetHeight(), 44.0f, 0.5f);
  EXPECT_NEAR(button.rect.GetWidth(), ImGui::GetIO().DisplaySize.x - 2 * ImGui::GetStyle().WindowPadding.x, 0.5f);
  click("Enregistrer une nouvelle combinaison (cliquer puis appuyer sur vos touches)");
  EXPECT_TRUE(app.hotkey_capture.active);
  EXPECT_TRUE(app.hotkey_capture.armed->load());

  frame();
  EXPECT_EQ(d.find_trace("Enregistrer une nouvelle combinaison (cliquer puis appuyer sur vos touches)"), nullptr);
  const ui::TraceEntry& first = drawn("ÉCOUTE DU CLAVIER EN COURS... Pressez votre combinaison (ex: Ctrl+<, F8...)");
  const ui::TraceEntry& second = drawn("(Cliquez ici ou appuyez sur Échap pour annuler)");
  EXPECT_EQ(first.color, ui::WHITE);
  EXPECT_LT(first.rect.Max.y, second.rect.Min.y + 1);
  const ui::TraceEntry* area = nullptr;
  for (const ui::TraceEntry* b : d.find_all(Kind::Button))
    if (b->fill == theme_palette("dark").error) area = b;
  ASSERT_NE(area, nullptr);
  EXPECT_NEAR(area->rect.GetHeight(), 52.0f, 0.5f);
  EXPECT_TRUE(area->rect.Contains(first.rect) && area->rect.Contains(second.rect));
  EXPECT_NEAR(first.rect.GetCenter().x, area->rect.GetCenter().x, 1.0f) << "each line centred";
  EXPECT_NEAR(second.rect.GetCenter().x, area->rect.GetCenter().x, 1.0f);

  click("(Cliquez ici ou appuyez sur Échap pour annuler)");
  EXPECT_FALSE(app.hotkey_capture.active);
  EXPECT_FALSE(app.hotkey_capture.armed->load());
  EXPECT_FALSE(app.status);
  EXPECT_TRUE(fs.writes.empty());
}

TEST_F(HotkeyTab, EveryRecommendedButtonStoresItsValueAndSaves) {
  for (size_t i = 0; i < RECOMMENDED_HOTKEYS.size(); ++i) {
    const HotkeyChoice& c = RECOMMENDED_HOTKEYS[i];
    click(c.label);
    ASSERT_EQ(fs.writes.size(), i + 1) << c.label;
    EXPECT_EQ(fs.writes.back().hotkey, c.value);
    EXPECT_EQ(app.status, std::string("Raccourci appliqué : ") + c.value);
    EXPECT_EQ(fs.pipe_commands.back(), "reload");
  }
  frame();
  const ui::TraceEntry& b = drawn("Touche F8");
  EXPECT_EQ(b.fill, theme_palette("dark").neutral_fill);
  EXPECT_EQ(b.size, 12.0f);
  EXPECT_FALSE(b.strong);
}

TEST_F(HotkeyTab, FailedSaveKeepsItsErrorOnBothPaths) {
  fs.write_error = "Accès refusé. (os error 5)";
  app.dirty = true;
  click("Ctrl + Maj + D");
  // The value goes into the config before the save is tried, so a failure does not roll it back.
  // The dirty flag stays set and the error takes the place of the row's own success text.
  EXPECT_EQ(app.config.hotkey, "<ctrl>+<shift>+d") << "the working copy changes anyway";
  EXPECT_EQ(app.status, "Erreur : Accès refusé. (os error 5)");
  EXPECT_TRUE(app.dirty);

  // Clearing the status first makes sure the next check sees an error set by the manual path and
  // not the one left by the recommended button.
  app.status.reset();
  click("Valider");
  EXPECT_EQ(app.status, "Erreur : Accès refusé. (os error 5)");
  EXPECT_TRUE(app.dirty);
  EXPECT_TRUE(fs.pipe_commands.empty());

  fs.write_error.reset();
  // The folder step now fails instead of the file write, and its message has to reach the status
  // with the same prefix.
  fs.data_dir_error = "Chemin introuvable. (os error 3)";
  click("Touche F9");
  EXPECT_EQ(app.status, "Erreur : Chemin introuvable. (os error 3)");
}

TEST_F(HotkeyTab, ManualEntryStoresTheTypedTextAsItStands) {
  app.config.hotkey = "";
  click("manual_hotkey");  // focus the field
  d.type("ctrl + space");
  // One frame takes the typed text into the field, which is drawn after the caps. The second frame
  // draws the caps from the new text.
  frame();
  frame();
  EXPECT_EQ(app.config.hotkey, "ctrl + space");
  EXPECT_TRUE(app.dirty);
  EXPECT_TRUE(fs.writes.empty()) << "typing does not save";
  // The caps ignore the spaces around the plus sign and accept names without angle brackets:
  // "ctrl" gives Ctrl and "space" gives Espace. The stored text keeps its spaces.
  EXPECT_EQ(caps(), (std::vector<std::string>{"Ctrl", "Espace"})) << "the caps follow the typing";

  click("Valider");
  ASSERT_EQ(fs.writes.size(), 1u);
  EXPECT_EQ(fs.writes[0].hotkey, "ctrl + space");
  EXPECT_EQ(app.status, "Raccourci validé : ctrl + space");
  EXPECT_FALSE(app.dirty);
  EXPECT_NEAR(drawn("manual_hotkey").rect.GetWidth(), 160.0f, 0.5f);
}

TEST_F(HotkeyTab, RecommendedRowWrapsOnANarrowWindow) {
  Driver narrow(ImVec2(420, 720));
  // draw() takes its window size from the ImGui display, so the same rows are laid out in a width
  // of 420 without any other change.
  narrow.frame([this] { draw(); });
  std::vector<const ui::TraceEntry*> buttons;
  for (const HotkeyChoice& c : RECOMMENDED_HOTKEYS) {
    const ui::TraceEntry* e = narrow.find_trace(c.label);
    ASSERT_NE(e, nullptr) << c.label;
    buttons.push_back(e);
    EXPECT_LE(e->rect.Max.x, 420.0f - ImGui::GetStyle().WindowPadding.x + 0.5f) << c.label;
  }
  // The last button starting below the bottom of the first proves that the row broke at least
  // once.
  EXPECT_GT(buttons.back()->rect.Min.y, buttons.front()->rect.Max.y) << "later buttons on further lines";
  EXPECT_TRUE(narrow.duplicate_ids().empty());
}

TEST_F(HotkeyTab, OutsizedAndOddHotkeyTextsDrawLiterally) {
  struct Case {
    std::string hotkey;
    std::vector<std::string> caps;
  };
  // The text ends in a plus sign, so the piece after it is empty and must add no cap: 2000 repeats
  // give 2000 caps, not 2001.
  std::string many;
  for (int i = 0; i < 2000; ++i) many += "f8+";
  // A lone "+" has no key in it and falls back to the three caps of an empty text. In the third
  // case the pieces are trimmed and upper-cased; percent signs would be read as format directives,
  // and ImGui hides label text after "##", so both must be drawn as plain text.
  const std::vector<Case> cases = {
      {std::string(10000, 'q'), {std::string(10000, 'Q')}},
      {"+", {"Ctrl", "Alt", "Espace"}},
      {"banane+ %s%n ##x+###", {"BANANE", "%S%N ##X", "###"}},
      {many, std::vector<std::string>(2000, "F8")},
  };
  for (const Case& c : cases) {
    app.config.hotkey = c.hotkey;
    frame();
    EXPECT_EQ(caps(), c.caps) << c.hotkey.substr(0, 40);
    // Thousands of equal caps still need distinct ImGui ids, so an id made from the cap's text
    // alone would clash here.
    EXPECT_TRUE(d.duplicate_ids().empty());
  }
  // The manual path stores such a text unchanged.
  app.config.hotkey = std::string(10000, 'q');
  click("Valider");
  ASSERT_EQ(fs.writes.size(), 1u);
  EXPECT_EQ(fs.writes[0].hotkey, std::string(10000, 'q'));
  EXPECT_EQ(app.status, "Raccourci validé : " + std::string(10000, 'q'));
}

TEST_F(HotkeyTab, BothThemesDrawWithoutClashes) {
  for (const char* t : {"dark", "light"}) {
    theme = t;
    apply_theme_visuals(theme);
    frame();
    EXPECT_TRUE(d.duplicate_ids().empty()) << t;
    app.hotkey_capture.active = true;
    frame();
    EXPECT_TRUE(d.duplicate_ids().empty()) << t;
    app.hotkey_capture.active = false;
  }
  EXPECT_TRUE(fs.repaints.empty()) << "drawing the rows asks for no repaint";
}

}  // namespace
