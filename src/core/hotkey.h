// The global hotkey: its text form (read by parse_hotkey and shown as key caps, written by
// written_hotkey), naming the keys the keyboard hooks report, and the hook callback's state
// machine. Everything here is pure; the clock is passed in, and the callback returns what to post
// and what to log instead of doing either (the hook thread must answer at once, so the Win32 side
// posts and hands log lines to another thread).
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_event.h"

constexpr int HOTKEY_DEBOUNCE_MS = 350;
constexpr int MODIFIER_STALE_SECS = 15;  // strictly more than this counts as stale

struct HotkeyState {
  std::string trigger_key;  // a key_name() value; empty when the text names no key
  std::string hotkey_text;  // the setting exactly as read, for log lines
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool super = false;
  bool push_to_talk = false;  // hotkey_mode is exactly "hold"
};

// The hotkey the event loop writes (start-up, Reload) and the hook callback reads.
struct SharedHotkey {
  mutable std::shared_mutex lock;
  HotkeyState state;

  explicit SharedHotkey(HotkeyState s = {}) : state(std::move(s)) {}
  void replace(HotkeyState s) {
    std::unique_lock<std::shared_mutex> w(lock);
    state = std::move(s);
  }
  HotkeyState read() const {
    std::shared_lock<std::shared_mutex> r(lock);
    return state;
  }
};

// ---- The text form ---------------------------------------------------------------------------

HotkeyState parse_hotkey(std::string_view hotkey, std::string_view hotkey_mode);
// The written form: the held modifiers in the order <ctrl>, <alt>, <shift>, <super>, then the
// key name of key_name() ("space" written "<space>").
std::string written_hotkey(bool ctrl, bool alt, bool shift, bool super, std::string_view key);
// The labels of the key caps that show `hotkey` ("<ctrl>+<" -> "Ctrl", "< >"); a text without
// any piece shows "Ctrl", "Alt", "Espace".
std::vector<std::string> hotkey_key_caps(std::string_view hotkey);
// `text` with every occurrence of `from` replaced by `to`, left to right without overlap (a
// replacement is not searched again), case-sensitive; one pass, so a hand-typed hotkey of a
// megabyte costs no more than reading it. Used for the bracketed forms of the hotkey text.
std::string replace_all_copy(std::string_view text, std::string_view from, std::string_view to);
// The pieces between "+" signs, trimmed of Unicode white space, empty ones skipped.
std::vector<std::string> split_hotkey_tokens(std::string_view text);

// ---- The keys the hooks report (virtual-key codes of core/keys.h) ----------------------------

// The hotkey name of a Windows virtual-key code ("f1", "a", "space", "<" ...), or none.
std::optional<std::string> key_name(uint32_t vk);

enum class HotkeyModifier { None, Ctrl, Alt, Shift, Super };
// The modifier a virtual-key code stands for, its left and right keys alike (AltGr is Alt).
HotkeyModifier hotkey_modifier(uint32_t vk);

// ---- The hook callback ----------------------------------------------------------------------

using HotkeyClock = std::chrono::steady_clock;

struct HotkeyEvent {
  enum class Kind { Press, Release, Mouse };
  Kind kind = Kind::Press;
  uint32_t vk = 0;
};

struct HotkeyMatcher {
  std::shared_ptr<SharedHotkey> hotkey;
  std::shared_ptr<std::atomic<bool>> is_recording;
  HotkeyClock::time_point last_modifier_change;
  HotkeyClock::time_point last_trigger;
  bool ptt_active = false;
  bool held_ctrl = false;
  bool held_alt = false;
  bool held_shift = false;
  bool held_super = false;
};

HotkeyMatcher make_hotkey_matcher(std::shared_ptr<SharedHotkey> hotkey,
                                  std::shared_ptr<std::atomic<bool>> is_recording,
                                  HotkeyClock::time_point start);

// What one hook event asks for: an event to post (if any) and an INFO line to log (if any).
struct HotkeyOutcome {
  std::optional<AppEventKind> post;
  std::string log_line;
};

HotkeyOutcome on_hotkey_event(HotkeyMatcher& matcher, const HotkeyEvent& event, HotkeyClock::time_point now);
// Start when the hotkey is push-to-talk (read again under the lock), Toggle otherwise.
AppEventKind hotkey_trigger_kind(const SharedHotkey& hotkey);
