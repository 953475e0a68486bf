#include "core/paste.h"

#include <limits>

std::optional<uint64_t> parse_target_window(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = uint64_t(c - '0');
    // Tested before multiplying, so value never wraps: after 1844674407370955161 a digit 5 still
    // fits and a 6 is refused.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::string> former_clipboard_text(const std::optional<std::string>& read,
                                                 std::string_view dictated) {
  if (!read || read->empty() || *read == dictated) return std::nullopt;
  return read;
}

bool clipboard_restore_wanted(const std::optional<std::string>& clipboard_now, std::string_view dictated) {
  return clipboard_now && *clipboard_now == dictated;
}

bool window_takes_dictation(const ForegroundWindowFacts& window, uint32_t own_process_id) {
  if (window.handle == 0 || window.process_id == own_process_id) return false;
  static const char* const shell_classes[] = {"Shell_TrayWnd", "NotifyIconOverflowWindow", "Progman", "WorkerW"};
  for (const char* c : shell_classes)
    if (window.class_name == c) return false;
  return true;
}

bool paste_keys_allowed(std::optional<uint64_t> target, const std::optional<ForegroundWindowFacts>& in_front,
                        uint32_t own_process_id) {
  if (!in_front || in_front->handle == 0) return false;
  if (target) return in_front->handle == *target;
  return window_takes_dictation(*in_front, own_process_id);
}

PasteResult run_paste(const std::string& text, const std::optional<std::string>& target_window,
                      bool restore_clipboard, const PasteOps& ops) {
  std::optional<std::string> former;
  if (restore_clipboard) former = former_clipboard_text(ops.get_clipboard_text(), text);

  if (!ops.set_clipboard_text(text)) return PasteResult::ClipboardFailed;
  ops.sleep_ms(PASTE_CLIPBOARD_WAIT_MS);

  std::optional<uint64_t> target;
  // Unreadable target text leaves target empty, which skips the focus step and applies the
  // other-process rule.
  if (target_window) target = parse_target_window(*target_window);
  if (target) {
    ops.set_foreground(*target);
    ops.sleep_ms(PASTE_FOCUS_WAIT_MS);
  }
  if (!paste_keys_allowed(target, ops.window_in_front(), ops.own_process_id)) return PasteResult::TargetNotInFront;
  if (!ops.send_ctrl_v()) return PasteResult::KeysNotSent;
  // Reached only after the keys were sent; former is empty when restoring is off or nothing was
  // worth keeping.
  if (former) ops.start_restore(text, std::move(*former));
  return PasteResult::Done;
}
