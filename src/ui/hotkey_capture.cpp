// Capture listener callback and the hotkey's readable form. The callback runs inside a
// low-level hook procedure: it decides, sends and returns, nothing slow.
#include "ui/hotkey_capture.h"

#include "core/unicode.h"

namespace {

constexpr uint32_t VK_ESCAPE_CODE = 27;

// The modifier flag of a modifier key's virtual-key code, or null.
bool* modifier_flag(CaptureListenerState& s, uint32_t vk) {
  switch (vk) {
    case 162: case 163: return &s.held_ctrl;   // VK_LCONTROL, VK_RCONTROL
    case 164: case 165: return &s.held_alt;    // VK_LMENU, VK_RMENU (AltGr)
    case 160: case 161: return &s.held_shift;  // VK_LSHIFT, VK_RSHIFT
    case 91: case 92: return &s.held_super;    // VK_LWIN, VK_RWIN
    default: return nullptr;
  }
}

// Disarms, then sends: false when the UI had disarmed in between (nothing is sent then).
void disarm_and_send(CaptureListenerState& s, std::string text) {
  if (!s.capture_armed || !s.capture_armed->exchange(false)) return;
  s.tx.send(std::move(text));  // a failed send means the window is closing
  if (s.wake) s.wake();
}

std::string cap_label(const std::string& piece) {
  if (piece == "ctrl" || piece == "control") return "Ctrl";
  if (piece == "alt") return "Alt";
  if (piece == "shift") return "Maj";
  if (piece == "super" || piece == "win" || piece == "meta") return "Win";
  if (piece == "space" || piece == "espace") return "Espace";
  if (piece == "enter" || piece == "entree") return "Entrée";
  if (piece == "tab") return "Tab";
  if (piece == "<" || piece == ">" || piece == "intlbackslash") return "< >";
  return unicode::to_upper(piece);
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
  if (e.vk == VK_ESCAPE_CODE) {
    disarm_and_send(s, "escape");
    return;
  }
  std::optional<std::string> name = key_name(e.vk);
  if (!name) return;  // arrows, keypad, F13+ ...: the capture stays armed
  disarm_and_send(s, written_hotkey(s.held_ctrl, s.held_alt, s.held_shift, s.held_super, *name));
}

std::string written_hotkey(bool ctrl, bool alt, bool shift, bool super, std::string_view key) {
  std::string text;
  if (ctrl) text += "<ctrl>+";
  if (alt) text += "<alt>+";
  if (shift) text += "<shift>+";
  if (super) text += "<super>+";
  text += key == "space" ? std::string_view("<space>") : key;
  return text;
}

std::vector<std::string> hotkey_key_caps(std::string_view hotkey) {
  static constexpr std::string_view kBracketed[][2] = {
      {"<ctrl>", "ctrl"},   {"<control>", "ctrl"}, {"<alt>", "alt"},   {"<shift>", "shift"},
      {"<super>", "super"}, {"<win>", "win"},      {"<meta>", "meta"}, {"<space>", "space"},
      {"<enter>", "enter"}, {"<tab>", "tab"}};
  std::string text(hotkey);
  for (const auto& r : kBracketed) text = replace_all_copy(text, r[0], r[1]);
  text = unicode::to_lower(text);

  std::vector<std::string> caps;
  for (const std::string& piece : split_hotkey_tokens(text)) caps.push_back(cap_label(piece));
  if (caps.empty()) caps = {"Ctrl", "Alt", "Espace"};
  return caps;
}
