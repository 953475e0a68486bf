// The tray instance's event loop: the dictation state machine (idle, recording, transcribing)
// and the handler of every AppEvent. It runs on the main thread; everything it does to the
// outside world goes through LoopEffects, which main_win.cpp fills with the Win32 modules and
// the tests fill with recorders.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_event.h"
#include "core/channel.h"
#include "core/config.h"
#include "core/notification.h"

// What the stop path got from the capture teardown and the recording end.
struct RecordingEnd {
  enum class Kind { TooShort, Silent, Wav };
  Kind kind = Kind::TooShort;
  std::vector<uint8_t> wav;
  float duration = 0.0f;
};

enum class FirstItemIcon { Unchanged, MicIdle, MicRecording };

// How the paste of a transcribed text ended.
enum class PasteResult {
  Done,             // text on the clipboard and Ctrl+V sent
  KeysNotSent,      // text on the clipboard, the keys were not all sent
  ClipboardFailed,  // the clipboard write failed: nothing was sent
  TargetNotInFront, // text on the clipboard; the target did not come to the front: nothing sent
};

// The clipboard write of the paste or of "Copier le dernier texte" failed.
constexpr const char* CLIPBOARD_WRITE_FAILED_LOG = "Erreur lors de la copie dans le presse-papier";
constexpr const char* COPY_LAST_FAILED_TITLE = "Parlora : Copie impossible";
constexpr const char* COPY_LAST_FAILED_BODY =
    "Le dernier texte n'a pas pu être copié dans le presse-papier (un autre programme l'occupe "
    "peut-être).\nRéessayez « Copier le dernier texte » dans un instant.";

constexpr const char* TARGET_NOT_IN_FRONT_LOG =
    "[paste] Fenêtre cible absente du premier plan : aucune touche envoyée, texte laissé dans le presse-papier";
constexpr const char* NOT_INSERTED_TITLE = "Parlora : Texte non inséré";
constexpr const char* TARGET_NOT_IN_FRONT_BODY =
    "La fenêtre cible n'a pas pu être remise au premier plan : le texte n'a pas été inséré.\nIl est dans le "
    "presse-papier (Ctrl+V) et dans l'historique (« Copier le dernier texte » dans le menu).";

// How hard a settings read tries when the file exists but cannot be read (another program holds
// it). A press (Toggle, Start, Stop, Retry) must not wait on someone else's file: one attempt,
// the settings in use stay. Only Reload, which exists to apply a save, waits for the file a while.
enum class SettingsRead { OneAttempt, Retried };

struct LoopEffects {
  // Settings and hotkey.
  // Nothing in `config` when the file exists but cannot be read: the loop keeps its settings.
  std::function<ConfigLoad(SettingsRead)> load_config;
  std::function<void(const Config&)> apply_hotkey;  // parse_hotkey, then replace under the write lock

  std::function<void(std::string_view level, std::string_view message)> log;
  std::function<void(const std::string& title, const std::string& body, NotificationLevel)> notify;
  std::function<void(SoundKind)> play_sound;

  // Tray icon and menu.
  std::function<void(const std::string& tray_state)> tray_picture;  // "recording", "transcribing"
  std::function<void(const std::string& text)> tray_tooltip;
  std::function<void(const std::string& text, FirstItemIcon)> tray_first_item;
  std::function<void(const std::string& hotkey)> tray_idle;  // set_tray_idle
  std::function<void(bool)> tray_retry_enabled;

  // The window in front at record start (none for no window, the taskbar or our own windows).
  std::function<std::optional<std::string>()> foreground_target;

  // Capture: start gives an error text on failure; stop tears down and runs the recording end.
  std::function<std::optional<std::string>(const Config&)> capture_start;
  std::function<RecordingEnd()> capture_stop;
  std::function<void()> capture_cancel;
  std::function<void(bool)> set_is_recording;

  // Floating indicator.
  std::function<void()> indicator_recording;
  std::function<void()> indicator_transcribing;
  std::function<void()> indicator_off;

  std::function<void(std::vector<uint8_t> wav, Config, std::optional<std::string> target)> start_transcription;

  std::function<bool()> focus_settings_window;
  std::function<void(const std::string& tab, std::shared_ptr<std::atomic<bool>> launch_pending)>
      start_settings_process;

  std::function<bool(const std::string&)> set_clipboard_text;
  std::function<void(const std::string&)> add_history_entry;
  std::function<PasteResult(const std::string& text, const std::optional<std::string>& target,
                            bool restore_clipboard)>
      paste;

  std::function<void(AppEvent)> post;  // to this loop, behind the events already waiting
  std::function<void()> quit;          // ends the process at once
};

struct LoopState {
  Config settings;
  DictationState state = DictationState::Idle;
  std::string last_text;
  std::optional<std::vector<uint8_t>> retry_wav;
  std::optional<std::string> retry_target_window;
  std::optional<std::string> recording_target_window;
  std::shared_ptr<std::atomic<bool>> settings_launch_pending = std::make_shared<std::atomic<bool>>(false);
  // The unreadable settings file has been logged since the last good read: presses that meet it
  // again say nothing more, so a held file gives one WARN, not one per press.
  bool settings_unreadable_logged = false;
  bool quit_requested = false;
};

void handle_event(LoopState& state, const LoopEffects& fx, AppEvent event);
// Handles every event waiting in the channel, in order, without blocking; stops after Quit.
void drain_events(LoopState& state, const LoopEffects& fx, Receiver<AppEvent>& events);

// Facts about the foreground window at record start.
struct ForegroundWindowFacts {
  uint64_t handle = 0;
  uint32_t process_id = 0;
  std::string class_name;
};
// The target window as unsigned decimal text, or none: no window, a window of this process (the
// tray menu, the settings window...) or the taskbar or desktop, where a paste would land nowhere
// useful (window_takes_dictation, core/paste.h, which the paste applies too).
std::optional<std::string> recording_target(const std::optional<ForegroundWindowFacts>& window,
                                            uint32_t own_process_id);

// None, or Some("...") : the log form of an optional window handle.
std::string debug_optional(const std::optional<std::string>& value);
// A text in double quotes with backslash escapes, as the log shows transcriptions.
std::string debug_quoted(std::string_view text);
// The first 70 characters, followed by "..." when the text is longer.
std::string notification_preview(std::string_view text);
