// Hotkey text, key names and the hook callback's state machine (listener thread only).
#include "core/hotkey.h"

#include "core/keys.h"
#include "core/unicode.h"

namespace {

// The bracketed forms, replaced in this order (case-sensitive, before lower-casing) by a bare
// word. Parsing reads "<win>" and "<meta>" as "super"; the key caps keep the word written. All
// three show "Win", so the two readings part only where a replacement forms a new bracketed word
// ("<<win>>" is the key "<super>" but the cap "<WIN>").
struct BracketedForm {
  std::string_view form, parsed, shown;
};
constexpr BracketedForm kBracketedForms[] = {
    {"<ctrl>", "ctrl", "ctrl"},    {"<control>", "ctrl", "ctrl"}, {"<alt>", "alt", "alt"},
    {"<shift>", "shift", "shift"}, {"<super>", "super", "super"}, {"<win>", "super", "win"},
    {"<meta>", "super", "meta"},   {"<space>", "space", "space"}, {"<enter>", "enter", "enter"},
    {"<tab>", "tab", "tab"}};

// The text with every bracketed form replaced by the word of `reading`, then lower-cased.
std::string unbracketed(std::string_view hotkey, std::string_view BracketedForm::*reading) {
  std::string text(hotkey);
  for (const BracketedForm& f : kBracketedForms) text = replace_all_copy(text, f.form, f.*reading);
  return unicode::to_lower(text);
}

// The words of a hotkey text (whole pieces, lower-cased): the modifier or the key each one stands
// for, and its key cap. A word without a cap shows upper-cased, as any word outside the table.
struct HotkeyWord {
  std::string_view word;
  HotkeyModifier modifier;  // None: a key
  std::string_view key;     // the key_name() it stands for, when it is a key
  std::string_view cap;
};
using M = HotkeyModifier;
constexpr HotkeyWord kWords[] = {
    {"ctrl", M::Ctrl, "", "Ctrl"},         {"control", M::Ctrl, "", "Ctrl"},
    {"alt", M::Alt, "", "Alt"},            {"altgr", M::Alt, "", ""},
    {"shift", M::Shift, "", "Maj"},        {"maj", M::Shift, "", ""},
    {"super", M::Super, "", "Win"},        {"win", M::Super, "", "Win"},
    {"meta", M::Super, "", "Win"},         {"cmd", M::Super, "", ""},
    {"space", M::None, "space", "Espace"}, {"espace", M::None, "space", "Espace"},
    {"enter", M::None, "enter", "Entrée"}, {"entree", M::None, "enter", "Entrée"},
    {"return", M::None, "enter", ""},      {"tab", M::None, "tab", "Tab"},
    {"<", M::None, "<", "< >"},            {">", M::None, "<", "< >"},
    {"less", M::None, "<", ""},            {"intlbackslash", M::None, "<", "< >"}};

const HotkeyWord* find_word(std::string_view word) {
  for (const HotkeyWord& w : kWords)
    if (w.word == word) return &w;
  return nullptr;
}

bool& modifier_flag(HotkeyState& s, HotkeyModifier mod) {
  switch (mod) {
    case HotkeyModifier::Ctrl: return s.ctrl;
    case HotkeyModifier::Alt: return s.alt;
    case HotkeyModifier::Shift: return s.shift;
    default: return s.super;
  }
}

bool& held_flag(HotkeyMatcher& m, HotkeyModifier mod) {
  switch (mod) {
    case HotkeyModifier::Ctrl: return m.held_ctrl;
    case HotkeyModifier::Alt: return m.held_alt;
    case HotkeyModifier::Shift: return m.held_shift;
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
    // Without a further "+", the count is npos and the piece runs to the end of the text. "ctrl +
    // + a" gives "ctrl" and "a", so "+" itself cannot be a trigger key.
    std::string_view piece = unicode::trim(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
    if (!piece.empty()) tokens.emplace_back(piece);
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  return tokens;
}

HotkeyState parse_hotkey(std::string_view hotkey, std::string_view hotkey_mode) {
  HotkeyState s;
  for (const std::string& t : split_hotkey_tokens(unbracketed(hotkey, &BracketedForm::parsed))) {
    const HotkeyWord* w = find_word(t);
    if (!w) s.trigger_key = t;  // a word outside the table is a key of its own (the last key wins)
    else if (w->modifier == HotkeyModifier::None) s.trigger_key = std::string(w->key);
    else modifier_flag(s, w->modifier) = true;
  }
  s.hotkey_text = std::string(hotkey);
  s.push_to_talk = hotkey_mode == "hold";
  return s;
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
  std::vector<std::string> caps;
  for (const std::string& piece : split_hotkey_tokens(unbracketed(hotkey, &BracketedForm::shown))) {
    const HotkeyWord* w = find_word(piece);
    caps.push_back(w && !w->cap.empty() ? std::string(w->cap) : unicode::to_upper(piece));
  }
  if (caps.empty()) caps = {"Ctrl", "Alt", "Espace"};
  return caps;
}

std::optional<std::string> key_name(uint32_t vk) {
  if (vk >= vkey::F1 && vk <= vkey::F12) return "f" + std::to_string(vk - vkey::F1 + 1);
  if (vk >= vkey::DIGIT_0 && vk <= vkey::DIGIT_9) return std::string(1, char('0' + (vk - vkey::DIGIT_0)));
  if (vk >= vkey::A && vk <= vkey::Z) return std::string(1, char('a' + (vk - vkey::A)));
  switch (vk) {
    case vkey::ENTER: return std::string("enter");
    case vkey::SPACE: return std::string("space");
    case vkey::TAB: return std::string("tab");
    case vkey::OEM_3: case vkey::OEM_102: case vkey::CODE_94: return std::string("<");
    default: return std::nullopt;
  }
}

HotkeyModifier hotkey_modifier(uint32_t vk) {
  switch (vk) {
    case vkey::LCONTROL: case vkey::RCONTROL: return HotkeyModifier::Ctrl;
    case vkey::LMENU: case vkey::RMENU: return HotkeyModifier::Alt;
    case vkey::LSHIFT: case vkey::RSHIFT: return HotkeyModifier::Shift;
    case vkey::LWIN: case vkey::RWIN: return HotkeyModifier::Super;
    default: return HotkeyModifier::None;
  }
}

HotkeyMatcher make_hotkey_matcher(std::shared_ptr<SharedHotkey> hotkey,
                                  std::shared_ptr<std::atomic<bool>> is_recording,
                                  HotkeyClock::time_point start) {
  HotkeyMatcher m;
  m.hotkey = std::move(hotkey);
  m.is_recording = std::move(is_recording);
  m.last_modifier_change = start;
  // Five seconds back is well past the 350 ms debounce, so a toggle right after the start is not
  // swallowed.
  m.last_trigger = start - std::chrono::seconds(5);
  return m;
}

AppEventKind hotkey_trigger_kind(const SharedHotkey& hotkey) {
  std::shared_lock<std::shared_mutex> r(hotkey.lock);
  return hotkey.state.push_to_talk ? AppEventKind::Start : AppEventKind::Toggle;
}

HotkeyOutcome on_hotkey_event(HotkeyMatcher& m, const HotkeyEvent& e, HotkeyClock::time_point now) {
  HotkeyOutcome out;
  const HotkeyModifier mod = hotkey_modifier(e.vk);

  if (e.kind == HotkeyEvent::Kind::Press) {
    // A release the hook never saw (a locked session, a key held across a switch) would leave
    // the hotkey unmatchable for good.
    if (!m.ptt_active && any_held(m) && now - m.last_modifier_change > std::chrono::seconds(MODIFIER_STALE_SECS)) {
      m.held_ctrl = m.held_alt = m.held_shift = m.held_super = false;
    }
    if (mod != HotkeyModifier::None) {
      held_flag(m, mod) = true;
      m.last_modifier_change = now;
      return out;
    }
    if (e.vk == vkey::ESCAPE) {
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
    const bool modifier_released = mod != HotkeyModifier::None;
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
