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
