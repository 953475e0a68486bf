/*
 * Maps level and cue texts to enums and assembles balloon requests. Unrecognised texts fall
 * through to Low and Stop. A request's title and body go through the same UTF-16 cut with
 * different limits, while its id comes from the caller.
 */
#include "core/notification.h"

#include "core/unicode.h"

NotificationLevel notification_level_from_text(std::string_view text) {
  if (text == "critical") return NotificationLevel::Critical;
  if (text == "normal") return NotificationLevel::Normal;
  return NotificationLevel::Low;
}

SoundKind sound_kind_from_text(std::string_view text) {
  if (text == "start") return SoundKind::Start;
  if (text == "cancel") return SoundKind::Cancel;
  return SoundKind::Stop;
}

uint32_t balloon_icon_flag(NotificationLevel level) {
  return level == NotificationLevel::Critical ? BALLOON_ICON_ERROR : BALLOON_ICON_INFO;
}

std::u16string utf16_cut(std::string_view utf8, size_t max_units) {
  std::u16string out;
  for (char32_t c : unicode::decode_utf8_lossy(utf8)) {
    if (c >= 0x10000) {
      // Surrogate pair: U+1F600 leaves 0xF600, giving 0xD83D and 0xDE00.
      char32_t v = c - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    if (out.size() >= max_units) break;
  }
  // A pair added at 62 of 63 units makes 64; this trims it back to 63, keeping only the high half.
  if (out.size() > max_units) out.resize(max_units);
  return out;
}

BalloonRequest make_balloon_request(std::string_view title, std::string_view body, NotificationLevel level,
                                    uint32_t id) {
  return BalloonRequest{utf16_cut(title, BALLOON_TITLE_UNITS), utf16_cut(body, BALLOON_BODY_UNITS), id,
                        balloon_icon_flag(level)};
}
