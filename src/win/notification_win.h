// Balloon notifications and sound cues of the tray instance; each call runs on a thread of its
// own and returns at once. Callers test show_notifications / sound_feedback themselves.
#pragma once
#include <string>

#include "core/notification.h"

void notify(const std::string& title, const std::string& body, NotificationLevel level);
void play_sound(SoundKind kind);

// Thread bodies (exposed for tests): one balloon shown for 5 s; one cue on the default output.
void show_balloon(const BalloonRequest& request);
void run_sound_cue(SoundKind kind);
