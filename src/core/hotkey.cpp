// Hotkey text, key names and the hook callback's state machine (listener thread only).
#include "core/hotkey.h"

#include "core/unicode.h"

namespace {

constexpr uint32_t VK_ESCAPE_CODE = 27;

enum class Modifier { None, Ctrl, Alt, Shift, Super };

Modifier modifier_of(uint32_t vk) {
  switch (vk) {
    case 162: case 163: return Modifier::Ctrl;   // VK_LCONTROL, VK_RCONTROL
    case 164: case 165: return Modifier::Alt;    // VK_LMENU, VK_RMENU (AltGr)
    case 160: case 161: return Modifier::Shift;  // VK_LSHIFT, VK_RSHIFT
    case 91:  case 92:  return Modifier::Super;  // VK_LWIN, VK_RWIN
    default: return Modifier::None;
  }
}

bool& held_flag(HotkeyMatcher& m, Modifier mod) {
  switch (mod) {
    case Modifier::Ctrl: return m.held_ctrl;
    case Modifier::Alt: return m.held_alt;
    case Modifier::Shift: return m.held_shift;
    default: return m.held_super;
  }
}

bool any_held(const HotkeyMatcher& m) { return m.held_ctrl || m.held_alt || m.held_shift || m.held_super; }

}  // namespace

std::string replace_all_copy(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t done = 0;
  for (size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, done)) {
    out.append(text, done, at - done).append(to);
    done = at + from.size();
  }
  out.append(text, done, std::string_view::npos);
  return out;
}

std::vector<std::string> split_hotkey_tokens(std::string_view text) {
  std::vector<std::string> tokens;
  size_t start = 0;
  for (;;) {
    size_t plus = text.find('+', start);
    std::string_view piece = unicode::trim(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
    if (!piece.empty()) tokens.emplace_back(piece);
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  return tokens;
}

HotkeyState parse_hotkey(std::string_view hotkey, std::string_view hotkey_mode) {
  static constexpr std::string_view kBracketed[][2] = {
      {"<ctrl>", "ctrl"},   {"<control>", "ctrl"}, {"<alt>", "alt"},     {"<shift>", "shift"},
      {"<super>", "super"}, {"<win>", "super"},    {"<meta>", "super"},  {"<space>", "space"},
      {"<enter>", "enter"}, {"<tab>", "tab"}};
  std::string text(hotkey);
  for (const auto& r : kBracketed) text = replace_all_copy(text, r[0], r[1]);
  text = unicode::to_lower(text);

  HotkeyState s;
  for (const std::string& t : split_hotkey_tokens(text)) {
    if (t == "ctrl" || t == "control") s.ctrl = true;
    else if (t == "alt" || t == "altgr") s.alt = true;
    else if (t == "shift" || t == "maj") s.shift = true;
    else if (t == "super" || t == "win" || t == "meta" || t == "cmd") s.super = true;
    else if (t == "space" || t == "espace") s.trigger_key = "space";
    else if (t == "enter" || t == "entree" || t == "return") s.trigger_key = "enter";
    else if (t == "tab") s.trigger_key = "tab";
    else if (t == "<" || t == ">" || t == "less" || t == "intlbackslash") s.trigger_key = "<";
    else s.trigger_key = t;
  }
  s.hotkey_text = std::string(hotkey);
  s.push_to_talk = hotkey_mode == "hold";
  return s;
}

std::optional<std::string> key_name(uint32_t vk) {
  if (vk >= 112 && vk <= 123) return "f" + std::to_string(vk - 111);
  if (vk >= '0' && vk <= '9') return std::string(1, char(vk));
  if (vk >= 'A' && vk <= 'Z') return std::string(1, char(vk - 'A' + 'a'));
  switch (vk) {
    case 13: return std::string("enter");
    case 32: return std::string("space");
    case 9: return std::string("tab");
    case 192: case 226: case 94: return std::string("<");
    default: return std::nullopt;
  }
}

HotkeyMatcher make_hotkey_matcher(std::shared_ptr<SharedHotkey> hotkey,
                                  std::shared_ptr<std::atomic<bool>> is_recording,
                                  HotkeyClock::time_point start) {
  HotkeyMatcher m;
  m.hotkey = std::move(hotkey);
  m.is_recording = std::move(is_recording);
  m.last_modifier_change = start;
  m.last_trigger = start - std::chrono::seconds(5);
  return m;
}

AppEventKind hotkey_trigger_kind(const SharedHotkey& hotkey) {
  std::shared_lock<std::shared_mutex> r(hotkey.lock);
  return hotkey.state.push_to_talk ? AppEventKind::Start : AppEventKind::Toggle;
}

HotkeyOutcome on_hotkey_event(HotkeyMatcher& m, const HotkeyEvent& e, HotkeyClock::time_point now) {
  HotkeyOutcome out;
  const Modifier mod = modifier_of(e.vk);

  if (e.kind == HotkeyEvent::Kind::Press) {
    // A release the hook never saw (a locked session, a key held across a switch) would leave
    // the hotkey unmatchable for good.
    if (!m.ptt_active && any_held(m) && now - m.last_modifier_change > std::chrono::seconds(MODIFIER_STALE_SECS)) {
      m.held_ctrl = m.held_alt = m.held_shift = m.held_super = false;
    }
    if (mod != Modifier::None) {
      held_flag(m, mod) = true;
      m.last_modifier_change = now;
      return out;
    }
    if (e.vk == VK_ESCAPE_CODE) {
      if (!any_held(m) && m.is_recording && m.is_recording->load()) {
        m.ptt_active = false;
        out.log_line = "[hotkey] Touche Échap pressée : annulation de la dictée en cours";
        out.post = AppEventKind::Cancel;
      }
      return out;
    }
    std::optional<std::string> name = key_name(e.vk);
    if (!name || !m.hotkey) return out;
    std::string text;
    bool ptt;
    {
      std::shared_lock<std::shared_mutex> r(m.hotkey->lock);
      const HotkeyState& h = m.hotkey->state;
      if (m.held_ctrl != h.ctrl || m.held_alt != h.alt || m.held_shift != h.shift || m.held_super != h.super ||
          *name != h.trigger_key)
        return out;
      text = h.hotkey_text;
      ptt = h.push_to_talk;
    }
    if (ptt) {
      if (m.ptt_active) return out;  // auto-repeat during the hold
      m.ptt_active = true;
      out.log_line = "[hotkey] Push-to-talk pressé : " + text;
    } else {
      if (now - m.last_trigger < std::chrono::milliseconds(HOTKEY_DEBOUNCE_MS)) return out;
      m.last_trigger = now;
      out.log_line = "[hotkey] Raccourci toggle déclenché : " + text;
    }
    out.post = hotkey_trigger_kind(*m.hotkey);
    return out;
  }

  if (e.kind == HotkeyEvent::Kind::Release) {
    const bool modifier_released = mod != Modifier::None;
    if (modifier_released) {
      held_flag(m, mod) = false;
      m.last_modifier_change = now;
    }
    if (m.ptt_active && m.hotkey) {
      bool stop;
      {
        std::shared_lock<std::shared_mutex> r(m.hotkey->lock);
        const HotkeyState& h = m.hotkey->state;
        std::optional<std::string> name = key_name(e.vk);
        stop = h.push_to_talk && (modifier_released || (name && *name == h.trigger_key));
      }
      if (stop) {
        m.ptt_active = false;
        out.log_line = "[hotkey] Push-to-talk relâché : fin de dictée";
        out.post = AppEventKind::Stop;
      }
    }
  }
  return out;
}
