// A settings window over the fake outside world, drawn frame by frame by the headless driver.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string_view>

#include "ui/driver.h"
#include "ui/frame.h"
#include "ui/settings_app.h"

namespace uitest {

class SettingsFixture : public ::testing::Test {
 protected:
  // A tall display by default, so that every page fits without scrolling.
  explicit SettingsFixture(ImVec2 display = ImVec2(980, 2400)) : driver(std::make_unique<Driver>(display)) {}

  void open(SettingsTab tab = SettingsTab::General) { app_.emplace(create_settings_app(fake.sys, tab)); }
  SettingsApp& app() { return *app_; }

  void frame() {
    driver->frame([this] { settings_update(*app_); });
  }
  // Draws a frame to see the control, then moves there and presses (one frame) and releases
  // (the next one). False when no control shows `text`.
  bool click(std::string_view text) {
    return driver->click_text(text, [this] { settings_update(*app_); });
  }
  // A key pressed in one frame and released in the next.
  void press_key(int vk, Mods mods = {}, bool repeat = false) {
    driver->press_key(vk, mods, repeat);
    frame();
    frame();
  }
  void type(std::string_view utf8) {
    driver->type(utf8);
    frame();
  }
  const ui::TraceEntry* find(std::string_view text) const { return driver->find_trace(text); }

  std::unique_ptr<Driver> driver;  // first: the ImGui context outlives the window's state
  FakeSystem fake;
  std::optional<SettingsApp> app_;
};

}  // namespace uitest
