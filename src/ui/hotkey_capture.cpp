// The capture listener's callback and the capture's steps on the UI thread. The callback runs
// inside a low-level hook procedure: it decides, sends and returns, nothing slow.
#include "ui/hotkey_capture.h"

#include <optional>

#include "core/keys.h"
#include "ui/save.h"
#include "ui/settings_app.h"
#include "ui/toolkit.h"

namespace {

// The modifier flag of a modifier key's virtual-key code, or null.
bool* modifier_flag(CaptureListenerState& s, uint32_t vk) {
  switch (hotkey_modifier(vk)) {
    case HotkeyModifier::Ctrl: return &s.held_ctrl;
    case HotkeyModifier::Alt: return &s.held_alt;
    case HotkeyModifier::Shift: return &s.held_shift;
    case HotkeyModifier::Super: return &s.held_super;
    default: return nullptr;
  }
}

// Disarms, then sends: false when the UI had disarmed in between (nothing is sent then).
void disarm_and_send(CaptureListenerState& s, std::string text) {
  if (!s.capture_armed || !s.capture_armed->exchange(false)) return;
  s.tx.send(std::move(text));  // a failed send means the window is closing
  if (s.wake) s.wake();
}

void drop_stale_captures(SettingsApp& app) {
  while (app.hotkey_capture.rx.try_recv()) {
  }
}

// The name of a key pressed in the window itself, or none: key_name()'s names but "<", which
// only the listener takes.
std::optional<std::string> window_key_name(int vk) {
  std::optional<std::string> name = key_name(static_cast<uint32_t>(vk));
  if (name && *name == "<") return std::nullopt;
  return name;
}

void apply_captured_hotkey(SettingsApp& app, const std::string& hotkey) {
  app.config.hotkey = hotkey;
  cancel_hotkey_capture(app);
  save_config_then_report(app, "Raccourci " + hotkey + " capturé et activé !");
}

}  // namespace

void on_capture_key_event(CaptureListenerState& s, const HotkeyEvent& e) {
  if (e.kind == HotkeyEvent::Kind::Mouse) return;
  if (bool* flag = modifier_flag(s, e.vk)) {
    *flag = e.kind == HotkeyEvent::Kind::Press;
    return;
  }
  if (e.kind != HotkeyEvent::Kind::Press) return;
  if (!s.capture_armed || !s.capture_armed->load()) return;
  if (e.vk == vkey::ESCAPE) {
    disarm_and_send(s, "escape");
    return;
  }
  std::optional<std::string> name = key_name(e.vk);
  if (!name) return;  // arrows, keypad, F13+ ...: the capture stays armed
  disarm_and_send(s, written_hotkey(s.held_ctrl, s.held_alt, s.held_shift, s.held_super, *name));
}

void start_hotkey_capture(SettingsApp& app) {
  drop_stale_captures(app);
  app.hotkey_capture.active = true;
  app.hotkey_capture.armed->store(true);
}

void cancel_hotkey_capture(SettingsApp& app) {
  app.hotkey_capture.active = false;
  app.hotkey_capture.armed->store(false);  // first: the listener sends nothing more for this arming
  drop_stale_captures(app);
}

bool poll_hotkey_capture(SettingsApp& app) {
  app.sys->window.request_repaint(0);  // keeps drawing while it listens
  // The listener sees a press before the window does: its message and the window's own key
  // event of the same press can reach one frame. The capture then ends with the listener's, and
  // the window's events are the same press again, not a second capture (one capture, one save).
  if (std::optional<std::string> m = app.hotkey_capture.rx.try_recv()) {
    if (*m == "escape") {
      cancel_hotkey_capture(app);
      return false;
    }
    apply_captured_hotkey(app, *m);
    return true;
  }
  for (const ui::KeyEvent& e : ui::frame_input().keys) {
    if (!e.pressed || e.repeat) continue;
    if (e.key == ui::key::ESCAPE) {
      cancel_hotkey_capture(app);
      return false;
    }
    if (std::optional<std::string> name = window_key_name(e.key)) {
      apply_captured_hotkey(app, written_hotkey(e.ctrl, e.alt, e.shift, e.super, *name));
      return true;
    }
  }
  return false;
}
