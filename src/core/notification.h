// Notification levels and sound-cue kinds shared by every part that notifies, and the
// platform-neutral half of a balloon request (ids, icon flag, the cut UTF-16 texts).
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

enum class NotificationLevel { Low, Normal, Critical };  // "low", "normal", "critical"
enum class SoundKind { Start, Stop, Cancel };             // "start", "stop", "cancel"

// Exact comparisons: only "critical" is Critical ("CRITICAL" is not); only "start" and
// "cancel" name their cues, every other text plays the "stop" cue.
NotificationLevel notification_level_from_text(std::string_view text);
SoundKind sound_kind_from_text(std::string_view text);

// Balloon icon flags of the notification area: NIIF_INFO and NIIF_ERROR.
constexpr uint32_t BALLOON_ICON_INFO = 1;
constexpr uint32_t BALLOON_ICON_ERROR = 3;
uint32_t balloon_icon_flag(NotificationLevel level);

// Room in NOTIFYICONDATAW, less the terminating zero.
constexpr size_t BALLOON_TITLE_UNITS = 63;
constexpr size_t BALLOON_BODY_UNITS = 255;

// UTF-8 (invalid bytes become U+FFFD) to UTF-16, cut after max_units code units. The cut is
// made at exactly that many units, as the shell's fixed fields are filled.
std::u16string utf16_cut(std::string_view utf8, size_t max_units);

// Notification-area ids of balloons: every notify takes the next one, the first is 100.
class NotificationIds {
 public:
  uint32_t take() { return next_.fetch_add(1); }

 private:
  std::atomic<uint32_t> next_{100};
};

struct BalloonRequest {
  std::u16string title;  // at most 63 units
  std::u16string body;   // at most 255 units
  uint32_t id = 0;
  uint32_t icon_flag = BALLOON_ICON_INFO;
};

BalloonRequest make_balloon_request(std::string_view title, std::string_view body, NotificationLevel level,
                                    uint32_t id);
