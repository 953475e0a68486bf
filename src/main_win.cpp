// Parlora.exe: the mode decision, the tray instance's start-up in its fixed order, the wiring of
// every module into the event loop's effects, and the main thread's message loop.
#include <windows.h>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/app_event.h"
#include "core/capture.h"
#include "core/channel.h"
#include "core/config.h"
#include "core/dispatcher.h"
#include "core/endpoints.h"
#include "core/entry.h"
#include "core/event_loop.h"
#include "core/hotkey.h"
#include "core/log.h"
#include "core/recording.h"
#include "win/app_win.h"
#include "win/audio_win.h"
#include "win/config_win.h"
#include "win/fatal_win.h"
#include "win/history_win.h"
#include "win/hotkey_win.h"
#include "win/indicator_win.h"
#include "win/ipc_win.h"
#include "win/log_win.h"
#include "win/notification_win.h"
#include "win/paste_win.h"
#include "win/transcription_win.h"
#include "win/tray_win.h"
#include "win/updates_win.h"
#include "win/utf_win.h"

namespace {

// Starts the process and joins its modules together. wWinMain wraps the platform calls in EntryOps
// and leaves the choice of mode to run_entry, with run_tray_instance as one of the operations on
// offer. In the tray instance, worker threads post AppEvents into one channel, and the message
// loop drains it, acting on the system through the lambdas of LoopEffects. Many of those lambdas
// hold references to locals of run_tray_instance, so these locals must outlast the loop.
RecordingEnd to_recording_end(RecordingOutcome o) {
  RecordingEnd end;
  end.wav = std::move(o.wav);
  end.duration = o.duration_secs;
  switch (o.kind) {
    case RecordingOutcome::Kind::Wav: end.kind = RecordingEnd::Kind::Wav; break;
    case RecordingOutcome::Kind::TooShort: end.kind = RecordingEnd::Kind::TooShort; break;
    case RecordingOutcome::Kind::Silent: end.kind = RecordingEnd::Kind::Silent; break;
  }
  return end;
}

// Unchanged becomes nullopt, which carries "leave the picture alone" on to the tray call. With no
// default label, a compiler that warns about unhandled enumerators will point here when one is
// added.
std::optional<MenuIcon> menu_icon_of(FirstItemIcon icon) {
  switch (icon) {
    case FirstItemIcon::MicIdle: return MenuIcon::MicIdle;
    case FirstItemIcon::MicRecording: return MenuIcon::MicRecording;
    case FirstItemIcon::Unchanged: break;
  }
  return std::nullopt;
}

void handle_message(const MSG& msg) {
  // The wake only makes GetMessageW return; it is never dispatched.
  if (msg.message == WAKE_MESSAGE) return;
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}

// Handlers run one at a time: a modal loop entered inside one (none is today) must not run the
// next event in the middle of it.
bool g_in_drain = false;
// A nested call returns at once and leaves its events in the channel for a later pass. The flag is
// a plain bool, so all calls must come from the same thread.
void drain_once(LoopState& state, const LoopEffects& fx, Receiver<AppEvent>& events) {
  if (g_in_drain) return;
  g_in_drain = true;
  drain_events(state, fx, events);
  g_in_drain = false;
}

// Drain, wait for any message, take the rest, drain again. Nothing runs while idle but this
// thread's GetMessageW.
void run_event_loop(LoopState& state, const LoopEffects& fx, Receiver<AppEvent>& events) {
  for (;;) {
    // Draining before the first wait picks up events posted during start-up, such as the pending
    // toggle, without relying on a further message.
    drain_once(state, fx, events);
    MSG msg;
    // GetMessageW gives 0 for WM_QUIT and -1 for an error. Both end the loop; a plain truth test
    // would take -1 for a message.
    if (GetMessageW(&msg, nullptr, 0, 0) <= 0) return;
    handle_message(msg);
    // Emptying the message queue first lets a burst of wakes cost one drain instead of one each.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // PeekMessageW reports WM_QUIT as an ordinary message, so it has to be recognised by hand
      // here.
      if (msg.message == WM_QUIT) return;
      handle_message(msg);
    }
  }
}

void run_tray_instance(bool pending_toggle) {
  write_log("INFO", std::string("Démarrage de Parlora v") + PARLORA_VERSION_TEXT);

  // The queue and the wake window exist before any thread learns the main thread's id.
  std::function<void()> modal_drain;  // set once the loop's state exists
  install_main_thread_wake([&modal_drain] {
    if (modal_drain) modal_drain();
  });
  auto event_channel = make_channel<AppEvent>();
  Receiver<AppEvent>& event_rx = event_channel.second;
  const EventSender sender{event_channel.first, GetCurrentThreadId()};

  // The server thread dispatches the command words itself: no thread that only waits for them.
  spawn_detached([dispatch = pipe_command_dispatcher(sender)]() mutable {
    run_pipe_server(std::move(dispatch), widen(pipe_name()));
  });

  const Config config = load_config();
  auto hotkey = std::make_shared<SharedHotkey>(parse_hotkey(config.hotkey, config.hotkey_mode));
  auto capture = std::make_unique<CaptureState>();  // its is_recording is the flag the hotkey reads

  bool hooks_set = false;
  try {
    hooks_set = start_hotkey_listener(sender, hotkey, capture->is_recording);
  } catch (const std::system_error& e) {
    fatal_exit(std::string("Impossible de démarrer un thread : ") + e.what());
  }
  report_hotkey_listener(
      hooks_set, config.hotkey, config.hotkey_mode, [](std::string_view l, std::string_view m) { write_log(l, m); },
      [](const std::string& t, const std::string& b, NotificationLevel l) { notify(t, b, l); });

  Tray& tray = build_tray(config.hotkey, menu_icon_resources());
  start_tray_events(sender, tray_menu_ids(tray));

  spawn_detached(LIBRARY_STACK_BYTES, [url = models_url(config.api_url)] { run_warmup_request(url); });
  audio_prewarm();

  if (pending_toggle) post_event(sender, AppEvent::of(AppEventKind::Toggle));

  spawn_detached([sender, hotkey_text = config.hotkey, has_key = api_key_present(config.api_key),
                  show = config.show_notifications] {
    StartupNoticeOps ops;
    ops.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    ops.notify = [](const std::string& t, const std::string& b, NotificationLevel l) { notify(t, b, l); };
    ops.post = [&sender](AppEvent e) { post_event(sender, std::move(e)); };
    ops.start_update_notice = [] { spawn_detached(LIBRARY_STACK_BYTES, [] { run_update_notice(); }); };
    run_startup_notice(hotkey_text, has_key, show, ops);
  });

  LoopState state;
  state.settings = config;
  const std::wstring exe = own_exe_path();
  CaptureState& cap = *capture;

  LoopEffects fx;
  fx.load_config = [](SettingsRead how) {
    return load_config_checked(how == SettingsRead::Retried ? FILE_READ_RETRY_MS : 0);
  };
  fx.apply_hotkey = [hotkey](const Config& c) { hotkey->replace(parse_hotkey(c.hotkey, c.hotkey_mode)); };
  fx.log = [](std::string_view level, std::string_view message) { write_log(level, message); };
  fx.notify = [](const std::string& t, const std::string& b, NotificationLevel l) { notify(t, b, l); };
  fx.play_sound = [](SoundKind k) { play_sound(k); };
  fx.tray_picture = [&tray](const std::string& s) { tray_set_picture(tray, s); };
  fx.tray_tooltip = [&tray](const std::string& t) { tray_set_tooltip(tray, t); };
  fx.tray_first_item = [&tray](const std::string& t, FirstItemIcon i) { tray_set_first_item(tray, t, menu_icon_of(i)); };
  fx.tray_idle = [&tray](const std::string& h) { set_tray_idle(tray, h); };
  fx.tray_retry_enabled = [&tray](bool e) { tray_set_retry_enabled(tray, e); };
  fx.foreground_target = [] { return foreground_target_window(); };
  fx.capture_start = [&cap, sender](const Config& c) -> std::optional<std::string> {
    try {
      return start_recording_capture(c, cap, sender);
    } catch (const std::system_error& e) {
      fatal_exit(std::string("Impossible de démarrer un thread : ") + e.what());
    }
  };
  fx.capture_stop = [&cap] { return to_recording_end(finish_recording(stop_recording_capture(cap))); };
  fx.capture_cancel = [&cap] { cancel_recording_capture(cap); };
  fx.set_is_recording = [&cap](bool v) { cap.is_recording->store(v); };
  fx.indicator_recording = [&cap] { show_indicator_recording(cap.level); };
  fx.indicator_transcribing = [] { show_indicator_transcribing(); };
  fx.indicator_off = [] { hide_indicator(); };
  fx.start_transcription = [sender](std::vector<uint8_t> wav, Config c, std::optional<std::string> target) {
    spawn_detached(LIBRARY_STACK_BYTES, [sender, wav = std::move(wav), c = std::move(c), target = std::move(target)]() mutable {
      run_transcription_worker(sender, std::move(wav), std::move(c), std::move(target));
    });
  };
  fx.focus_settings_window = [] { return focus_settings_window(); };
  fx.start_settings_process = [sender, exe](const std::string& tab, std::shared_ptr<std::atomic<bool>> pending) {
    spawn_detached([sender, exe, tab, pending] {
      run_settings_process(sender, pending, [&] { run_settings_child(exe, tab); });
    });
  };
  fx.add_history_entry = [](const std::string& t) { add_history_entry(t); };
  fx.set_clipboard_text = [](const std::string& t) { return set_clipboard_text(t); };
  fx.paste = [](const std::string& text, const std::optional<std::string>& target, bool restore) {
    return paste_text(text, target, restore);
  };
  fx.post = [sender](AppEvent e) { post_event(sender, std::move(e)); };
  // At once: no thread is stopped and no destructor runs, so nothing can hang on a lock that a
  // worker, the audio or the HTTP stack holds (the log file is closed after every line).
  fx.quit = [] { TerminateProcess(GetCurrentProcess(), 0); };

  modal_drain = [&] { drain_once(state, fx, event_rx); };
  run_event_loop(state, fx, event_rx);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Comes first so that whatever follows, including the choice of mode, can already log.
  install_log_backend();

  // Held for the life of the tray instance.
  static std::unique_ptr<InstanceMutex> instance;

  EntryOps ops;
  ops.send_pipe_command = [](const std::string& c) { return send_pipe_command(c); };
  ops.focus_settings_window = [] { return focus_settings_window(); };
  ops.acquire_instance = [] {
    // Stored in the static, not in a local: the mutex would otherwise be released as soon as this
    // lambda returned. A null result counts as not acquired.
    instance = acquire_instance_mutex();
    return instance != nullptr;
  };
  ops.print_line = [](const std::string& line) { print_stdout_line(line); };
  ops.run_settings_window = [](const std::optional<std::string>& tab) { run_settings_window(tab); };
  ops.run_tray = [](bool pending_toggle) { run_tray_instance(pending_toggle); };
  return run_entry(command_line_args(), ops);
}
