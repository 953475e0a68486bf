// The general tab through the whole frame update: a settings app over the fake system and a fake
// audio library, drawn by the headless driver on a display tall enough for the whole page, with
// clicks by visible text.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "fake_audio.h"
#include "ui/driver.h"
#include "ui/frame.h"
#include "ui/settings_app.h"

struct GeneralPage : ::testing::Test {
  uitest::FakeSystem fs;
  FakeAudioBackend audio;
  std::unique_ptr<uitest::Driver> d;
  std::optional<SettingsApp> app;

  explicit GeneralPage(ImVec2 display = ImVec2(980, 1900)) {
    d = std::make_unique<uitest::Driver>(display);
    fs.stored.api_key.clear();
    audio.default_device = FakeAudioDevice{};
    audio.devices.push_back(*audio.default_device);
    fs.sys.services.audio = &audio;
  }
  // Opens the window with what the settings file holds now.
  void open() {
    app.emplace(create_settings_app(fs.sys, SettingsTab::General));
    frame();
  }
  void frame() {
    d->frame([this] { settings_update(*app); });
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }

  // The n-th entry of this kind drawn with exactly this text in the last frame.
  const ui::TraceEntry* find(ui::TraceEntry::Kind kind, std::string_view text, int n = 0) const {
    for (const ui::TraceEntry& e : d->trace())
      if (e.kind == kind && e.text == text && n-- == 0) return &e;
    return nullptr;
  }
  const ui::TraceEntry* button(std::string_view text, int n = 0) const {
    return find(ui::TraceEntry::Kind::Button, text, n);
  }
  const ui::TraceEntry* label(std::string_view text) const { return find(ui::TraceEntry::Kind::Label, text); }
  std::vector<const ui::TraceEntry*> all(ui::TraceEntry::Kind kind) const { return d->find_all(kind); }
  // The level bar: the one 14 px high custom item (dividers are 1 px).
  std::vector<const ui::TraceEntry*> level_bars() const {
    std::vector<const ui::TraceEntry*> out;
    for (const ui::TraceEntry* e : all(ui::TraceEntry::Kind::Custom))
      if (e->rect.GetHeight() > 10.0f) out.push_back(e);
    return out;
  }

  // Press and release over the entry, across frames as the host feeds them, then one more frame
  // (what the click changed shows in it everywhere, also in items drawn before the clicked one).
  void click_at(ImVec2 pos, bool settle = true) {
    d->move_mouse(pos);
    frame();
    d->mouse_button(true);
    frame();
    d->mouse_button(false);
    frame();
    if (settle) frame();
  }
  void click(const ui::TraceEntry* e) {
    ASSERT_NE(e, nullptr);
    click_at(e->rect.GetCenter());
  }
  void click(ui::TraceEntry::Kind kind, std::string_view text, int n = 0) {
    const ui::TraceEntry* e = find(kind, text, n);
    ASSERT_NE(e, nullptr) << "nothing drawn with the text " << text;
    click(e);
  }
  void click_button(std::string_view text, int n = 0) { click(ui::TraceEntry::Kind::Button, text, n); }
  // Opens the combo showing `preview`, then clicks its entry `entry`.
  void choose(std::string_view preview, std::string_view entry) {
    click(ui::TraceEntry::Kind::Combo, preview);
    frame();  // a new popup measures itself in its first frame
    const ui::TraceEntry* e = find(ui::TraceEntry::Kind::Selectable, entry);
    ASSERT_NE(e, nullptr) << "no entry " << entry;
    click(e);
  }
  size_t saves() const { return fs.writes.size(); }
  ThemePalette palette() const { return theme_palette(app->config.theme); }
};
