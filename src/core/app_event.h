// The messages every thread of the tray instance posts to the event loop on the main thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/channel.h"

// WM_USER + 42: wakes the main thread's message loop after a post.
constexpr unsigned WAKE_MESSAGE = 1066;

struct TranscriptionOutcome {
  bool ok = false;
  std::string text;  // the final text on success, the French error text on failure
  static TranscriptionOutcome success(std::string t) { return {true, std::move(t)}; }
  static TranscriptionOutcome failure(std::string e) { return {false, std::move(e)}; }
};

enum class AppEventKind {
  Toggle,
  Start,
  Stop,
  Cancel,
  Retry,
  OpenSettings,
  CopyLast,
  About,
  Quit,
  TranscriptionDone,
  Reload,
  AnotherInstance,
};

struct AppEvent {
  AppEventKind kind = AppEventKind::Toggle;
  std::string tab;                           // OpenSettings
  TranscriptionOutcome outcome;              // TranscriptionDone
  std::vector<uint8_t> wav;                  // TranscriptionDone
  std::optional<std::string> target_window;  // TranscriptionDone: HWND as unsigned decimal

  static AppEvent of(AppEventKind k) { return AppEvent{k, {}, {}, {}, {}}; }
  static AppEvent open_settings(std::string tab) { return AppEvent{AppEventKind::OpenSettings, std::move(tab), {}, {}, {}}; }
  static AppEvent transcription_done(TranscriptionOutcome o, std::vector<uint8_t> wav,
                                     std::optional<std::string> target) {
    return AppEvent{AppEventKind::TranscriptionDone, {}, std::move(o), std::move(wav), std::move(target)};
  }
};

enum class DictationState { Idle = 0, Recording = 1, Transcribing = 2 };

// The sending side of the event channel plus the main thread's id; every posting thread holds a copy.
struct EventSender {
  Sender<AppEvent> tx;
  uint32_t main_thread_id = 0;
};

// Sends, then wakes the main thread through the installed wake hook, whatever the send gave.
void post_event(const EventSender& sender, AppEvent event);

// The platform layer installs the wake (PostThreadMessageW of WAKE_MESSAGE and a post to the
// main thread's message-only window); tests may install a counter.
using WakeHook = void (*)(uint32_t main_thread_id);
void set_wake_hook(WakeHook hook);
