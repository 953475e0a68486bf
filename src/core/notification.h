// Notification levels and sound-cue kinds shared by every part that notifies.
#pragma once
#include <string_view>

enum class NotificationLevel { Low, Normal, Critical };  // "low", "normal", "critical"
enum class SoundKind { Start, Stop, Cancel };             // "start", "stop", "cancel"
