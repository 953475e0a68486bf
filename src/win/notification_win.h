// Balloon notifications and sound cues of the tray instance; each call runs on a thread of its
// own and returns at once. Callers test show_notifications / sound_feedback themselves.
#pragma once
#include <string>

#include "core/notification.h"

void notify(const std::string& title, const std::string& body, NotificationLevel level);
void play_sound(SoundKind kind);
