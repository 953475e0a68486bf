// The hotkey tab in the whole window (create_settings_app, settings_update): the capture
// listener's real callback feeding the window's channel while the window sees the same keys.
#include <gtest/gtest.h>

#include "settings_fixture.h"
#include "ui/hotkey_capture.h"

namespace {

using uitest::Mods;
using uitest::SettingsFixture;

constexpr const char* CAPTURE_BUTTON = "Enregistrer une nouvelle combinaison (cliquer puis appuyer sur vos touches)";
constexpr const char* BANNER_LINE = "(Cliquez ici ou appuyez sur Échap pour annuler)";
constexpr uint32_t LCTRL = 162, LSHIFT = 160, ESC = 27, OEM_102 = 226;

struct HotkeyWindow : SettingsFixture {
  CaptureListenerState listener;

  void SetUp() override {
    open(SettingsTab::Hotkey);
    fake.run_workers();
    // The listener thread's state over the channel and flag that create_settings_app handed out.
    listener.tx = fake.capture_tx;
    listener.capture_armed = fake.capture_armed;
    listener.wake = fake.sys.window.wake;
  }
  void hook(HotkeyEvent::Kind kind, uint32_t vk) { on_capture_key_event(listener, {kind, vk}); }
  std::vector<std::string> caps() {
    std::vector<std::string> out;
    for (const ui::TraceEntry& e : driver->trace())
      if (e.kind == ui::TraceEntry::Kind::Label && e.size == 14.0f && e.strong && e.text != "Combinaison globale active :")
        out.push_back(e.text);
    return out;
  }
};

TEST_F(HotkeyWindow, ListenerAndWindowKeyInOneFrame) {
  ASSERT_EQ(fake.capture_listener_starts, 1);
  ASSERT_EQ(fake.capture_armed, app().hotkey_capture.armed) << "one flag shared with the listener";
  ASSERT_TRUE(click(CAPTURE_BUTTON));
  EXPECT_TRUE(app().hotkey_capture.active);
  EXPECT_TRUE(fake.capture_armed->load());
  frame();
  ASSERT_NE(find(BANNER_LINE), nullptr);

  // Ctrl+Shift+D typed into the window: the hook sees it first, the window in its next frame.
  const int wakes = fake.wakes;
  hook(HotkeyEvent::Kind::Press, LCTRL);
  hook(HotkeyEvent::Kind::Press, LSHIFT);
  hook(HotkeyEvent::Kind::Press, 'D');
  EXPECT_EQ(fake.wakes, wakes + 1) << "the listener wakes the window after its send";
  EXPECT_FALSE(fake.capture_armed->load()) << "disarmed before the send";
  press_key('D', Mods{true, false, true, false});
  EXPECT_EQ(app().config.hotkey, "<ctrl>+<shift>+d");
  EXPECT_EQ(fake.writes.size(), 1u) << "one press, one capture, one save";
  EXPECT_EQ(fake.writes.back().hotkey, "<ctrl>+<shift>+d");
  EXPECT_EQ(app().status, std::optional<std::string>("Raccourci <ctrl>+<shift>+d capturé et activé !"));
  EXPECT_FALSE(app().hotkey_capture.active);
  frame();
  EXPECT_EQ(caps(), (std::vector<std::string>{"Ctrl", "Maj", "D"}));
  EXPECT_NE(find(CAPTURE_BUTTON), nullptr);

  // Disarmed: more keys reach the hook and send nothing.
  hook(HotkeyEvent::Kind::Press, 'E');
  frame();
  EXPECT_EQ(fake.writes.size(), 1u);
  EXPECT_EQ(fake.wakes, wakes + 1);
}

TEST_F(HotkeyWindow, IsoKeyOnlyThroughTheListener) {
  ASSERT_TRUE(click(CAPTURE_BUTTON));
  hook(HotkeyEvent::Kind::Press, LCTRL);
  hook(HotkeyEvent::Kind::Press, OEM_102);
  press_key(OEM_102, Mods{true});  // not in the window's own table
  EXPECT_EQ(app().config.hotkey, "<ctrl>+<");
  EXPECT_EQ(fake.writes.size(), 1u);
  frame();
  EXPECT_EQ(caps(), (std::vector<std::string>{"Ctrl", "< >"}));
}

TEST_F(HotkeyWindow, ListenerEscapeWithShiftHeldCancels) {
  const std::string before = app().config.hotkey;
  ASSERT_TRUE(click(CAPTURE_BUTTON));
  hook(HotkeyEvent::Kind::Press, LSHIFT);
  hook(HotkeyEvent::Kind::Press, ESC);
  frame();
  EXPECT_FALSE(app().hotkey_capture.active);
  EXPECT_EQ(app().config.hotkey, before);
  EXPECT_TRUE(fake.writes.empty());
  EXPECT_FALSE(app().status);
}

TEST_F(HotkeyWindow, TabClickWhileArmedLeavesTheListenerSilent) {
  ASSERT_TRUE(click(CAPTURE_BUTTON));
  ASSERT_TRUE(click("Raccourci"));
  EXPECT_FALSE(fake.capture_armed->load());
  const int wakes = fake.wakes;
  hook(HotkeyEvent::Kind::Press, 'A');
  frame();
  EXPECT_TRUE(fake.writes.empty());
  EXPECT_EQ(fake.wakes, wakes);
}

}  // namespace
