#include "core/event_loop.h"

#include <cstdio>

#include "core/paste.h"
#include "core/recording.h"
#include "core/unicode.h"

namespace {

constexpr auto Low = NotificationLevel::Low;
constexpr auto Normal = NotificationLevel::Normal;
constexpr auto Critical = NotificationLevel::Critical;

// Re-reads the settings. A file that exists but cannot be read (another program holds it right
// after a save) keeps the settings in use rather than bringing back the defaults: the user's
// hotkey and key would be gone until the next reload. Reload always says so; presses only once
// until the file reads again.
bool refresh_settings(LoopState& s, const LoopEffects& fx, SettingsRead how) {
  ConfigLoad loaded = fx.load_config(how);
  if (!loaded.config) {
    if (how == SettingsRead::Retried || !s.settings_unreadable_logged)
      fx.log("WARN", "[config] config.json illisible, paramètres actuels conservés : " + loaded.error);
    s.settings_unreadable_logged = true;
    return false;
  }
  s.settings_unreadable_logged = false;
  s.settings = std::move(*loaded.config);
  return true;
}

// Resets only what the user sees. The callers set s.state themselves, so calling this alone does
// not end a recording.
void go_idle(LoopState& s, const LoopEffects& fx) {
  fx.indicator_off();
  fx.tray_idle(s.settings.hotkey);
}

// Toggle while Idle.
void record_start(LoopState& s, const LoopEffects& fx) {
  const Config& c = s.settings;
  if (!api_key_present(c.api_key)) {
    fx.notify("Clé requise", "Veuillez renseigner votre clé API Velis.", Critical);
    fx.post(AppEvent::open_settings("key"));
    return;
  }
  s.recording_target_window = fx.foreground_target();
  if (auto error = fx.capture_start(c)) {
    fx.log("ERROR", "Échec démarrage enregistrement audio : " + *error);
    fx.notify("Erreur microphone", *error, Critical);
    return;
  }
  fx.log("INFO", "Démarrage de l'enregistrement audio. Fenêtre active = " + debug_optional(s.recording_target_window));
  fx.set_is_recording(true);
  fx.tray_picture("recording");
  fx.tray_tooltip("Parlora - Enregistrement en cours...");
  fx.tray_first_item("Arrêter et transcrire", FirstItemIcon::MicRecording);
  if (c.floating_indicator) fx.indicator_recording();
  if (c.sound_feedback) fx.play_sound(SoundKind::Start);
  if (c.show_notifications)
    fx.notify("Parlora : Écoute en cours...",
              "Parlez maintenant.\nRé-appuyez sur [" + c.hotkey + "] pour insérer le texte (Échap pour annuler).", Low);
  s.state = DictationState::Recording;
}

// Toggle while Recording: teardown, recording end, and the worker when there is audio.
void record_stop(LoopState& s, const LoopEffects& fx) {
  // on_toggle has just re-read these settings: a model or key changed during the recording already
  // applies to its transcription.
  const Config& c = s.settings;
  // Stands only when there is audio to send; the TooShort and Silent cases below put the state
  // back to Idle.
  s.state = DictationState::Transcribing;
  fx.log("INFO", "Arrêt de l'enregistrement audio et préparation transcription...");
  fx.set_is_recording(false);
  fx.tray_picture("transcribing");
  fx.tray_tooltip("Parlora - Transcription Velis...");
  fx.tray_first_item("Transcription en cours...", FirstItemIcon::Unchanged);
  // The off call matters when the setting was switched off during the recording: the indicator
  // shown at the start would otherwise stay up.
  if (c.floating_indicator)
    fx.indicator_transcribing();
  else
    fx.indicator_off();
  if (c.sound_feedback) fx.play_sound(SoundKind::Stop);

  RecordingEnd end = fx.capture_stop();
  switch (end.kind) {
    case RecordingEnd::Kind::TooShort:
      fx.log("INFO", TOO_SHORT_LOG);
      s.state = DictationState::Idle;
      go_idle(s, fx);
      // Shown whatever show_notifications says, because no text will follow; the same holds for
      // the silent case.
      fx.notify(RECORDING_NOTICE_TITLE, TOO_SHORT_BODY, Normal);
      return;
    case RecordingEnd::Kind::Silent:
      fx.log("WARN", SILENT_LOG);
      s.state = DictationState::Idle;
      go_idle(s, fx);
      fx.notify(RECORDING_NOTICE_TITLE, SILENT_BODY, Normal);
      return;
    case RecordingEnd::Kind::Wav:
      break;
  }
  // The size has to be taken here, before the audio is moved into start_transcription.
  fx.log("INFO", wav_log_line(end.duration, end.wav.size()));
  if (c.show_notifications) fx.notify(WAV_NOTICE_TITLE, wav_notice_body(end.duration, c.model), Low);
  fx.start_transcription(std::move(end.wav), c, s.recording_target_window);
}

void on_toggle(LoopState& s, const LoopEffects& fx) {
  refresh_settings(s, fx, SettingsRead::OneAttempt);
  if (s.state == DictationState::Idle)
    record_start(s, fx);
  else if (s.state == DictationState::Recording)
    record_stop(s, fx);
}

void on_cancel(LoopState& s, const LoopEffects& fx) {
  // A cancel outside Recording does nothing; a transcription already under way is not stopped by
  // it.
  if (s.state != DictationState::Recording) return;
  fx.log("INFO", "Dictée annulée par l'utilisateur (Échap).");
  fx.set_is_recording(false);
  fx.capture_cancel();
  go_idle(s, fx);
  if (s.settings.sound_feedback) fx.play_sound(SoundKind::Cancel);
  s.state = DictationState::Idle;
  if (s.settings.show_notifications) fx.notify("Parlora", "Dictée annulée.", Low);
}

void on_retry(LoopState& s, const LoopEffects& fx) {
  if (s.state != DictationState::Idle || !s.retry_wav) return;
  refresh_settings(s, fx, SettingsRead::OneAttempt);
  std::vector<uint8_t> wav = std::move(*s.retry_wav);
  std::optional<std::string> target = std::move(s.retry_target_window);
  s.retry_wav.reset();
  s.retry_target_window.reset();
  fx.tray_retry_enabled(false);
  fx.tray_picture("transcribing");
  fx.tray_tooltip("Parlora - Nouvelle tentative...");
  fx.tray_first_item("Transcription en cours...", FirstItemIcon::Unchanged);
  if (s.settings.floating_indicator) fx.indicator_transcribing();
  fx.start_transcription(std::move(wav), s.settings, std::move(target));
  s.state = DictationState::Transcribing;
}

void on_open_settings(LoopState& s, const LoopEffects& fx, const std::string& tab) {
  if (fx.focus_settings_window()) {
    fx.log("INFO", "Fenêtre de paramètres déjà active, remise au premier plan.");
    return;
  }
  // Covers the time between starting the process and its window appearing, when the focus attempt
  // finds nothing yet a second process must not start.
  if (s.settings_launch_pending->load()) {
    fx.log("INFO", "Processus paramètres déjà en cours de lancement.");
    fx.focus_settings_window();
    return;
  }
  // Set before the start: the runner clears the flag once the child ends, and a store made after
  // that would leave it true and block later requests.
  s.settings_launch_pending->store(true);
  fx.start_settings_process(tab, s.settings_launch_pending);
}

void on_copy_last(LoopState& s, const LoopEffects& fx) {
  if (s.last_text.empty()) return;
  if (!fx.set_clipboard_text(s.last_text)) {
    // Another program holds the clipboard: saying "copied" would make the user paste old text.
    fx.log("ERROR", CLIPBOARD_WRITE_FAILED_LOG);
    fx.notify(COPY_LAST_FAILED_TITLE, COPY_LAST_FAILED_BODY, Critical);
    return;
  }
  fx.notify("Parlora", "Dernier texte copié dans le presse-papier !", Normal);
}

// The delivery of a successful transcription: paste, notification, then history. The text goes
// out first: the history add may wait on a file another program holds.
void on_success(LoopState& s, const LoopEffects& fx, const std::string& text,
                const std::optional<std::string>& target) {
  s.retry_wav.reset();
  s.retry_target_window.reset();
  fx.tray_retry_enabled(false);
  fx.log("INFO", "Transcription réussie : " + debug_quoted(text));
  if (text.empty()) {
    fx.notify("Parlora", "Aucune parole détectée dans l'enregistrement.", Normal);
    return;
  }
  s.last_text = text;
  PasteResult result = fx.paste(text, target, s.settings.restore_clipboard);
  if (result == PasteResult::ClipboardFailed) fx.log("ERROR", CLIPBOARD_WRITE_FAILED_LOG);
  if (result == PasteResult::TargetNotInFront) fx.log("WARN", TARGET_NOT_IN_FRONT_LOG);
  fx.log("INFO", std::string("Résultat injection directe : ") + (result == PasteResult::Done ? "true" : "false"));
  const std::string preview = notification_preview(text);
  switch (result) {
    case PasteResult::Done:
      if (s.settings.show_notifications) fx.notify("Parlora : Texte inséré", "« " + preview + " »", Low);
      break;
    case PasteResult::KeysNotSent:
      fx.notify("Parlora : Texte copié",
                "Texte copié dans le presse-papier :\n« " + preview + " »\n(Collez avec Ctrl+V)", Normal);
      break;
    case PasteResult::TargetNotInFront:
      fx.notify(NOT_INSERTED_TITLE, TARGET_NOT_IN_FRONT_BODY, Critical);
      break;
    case PasteResult::ClipboardFailed:
      // Without this the dictation would vanish silently; the history add below keeps the text.
      fx.notify(NOT_INSERTED_TITLE,
                "Le texte n'a pas pu être placé dans le presse-papier ni inséré.\nIl est conservé dans "
                "l'historique (« Copier le dernier texte » dans le menu).",
                Critical);
      break;
  }
  fx.add_history_entry(text);
}

void on_transcription_done(LoopState& s, const LoopEffects& fx, AppEvent& e) {
  go_idle(s, fx);
  if (!e.outcome.ok) {
    fx.log("ERROR", "Erreur transcription : " + e.outcome.text);
    s.retry_wav.reset();
    s.retry_target_window.reset();
    // The menu item is enabled in the same handler that stores the audio, so no other event can be
    // handled in between.
    fx.tray_retry_enabled(true);
    fx.notify("Erreur Parlora", e.outcome.text + "\n(Utilisez « Réessayer la dernière dictée » dans le menu)", Critical);
    // Replaces audio kept from an earlier failure: one dictation at most can be retried. The move
    // comes last because the message above still reads the event.
    s.retry_wav = std::move(e.wav);
    s.retry_target_window = std::move(e.target_window);
  } else {
    on_success(s, fx, e.outcome.text, e.target_window);
  }
  s.state = DictationState::Idle;
}

void on_reload(LoopState& s, const LoopEffects& fx) {
  if (!refresh_settings(s, fx, SettingsRead::Retried)) return;
  fx.apply_hotkey(s.settings);
  if (s.state == DictationState::Idle) fx.tray_tooltip("Parlora - Prêt (" + s.settings.hotkey + ")");
  fx.log("INFO", "Configuration rechargée ! Raccourci actif : " + s.settings.hotkey + " (mode: " +
                     s.settings.hotkey_mode + ")");
}

}  // namespace

void handle_event(LoopState& s, const LoopEffects& fx, AppEvent e) {
  switch (e.kind) {
    case AppEventKind::Toggle:
      on_toggle(s, fx);
      break;
    // Push-to-talk acts at once rather than through a posted Toggle: a quick tap handled while
    // the loop is busy would otherwise leave a recording running with the key released.
    case AppEventKind::Start:
      // on_toggle flips the state, so without this test a Start arriving during a recording would
      // stop it.
      if (s.state == DictationState::Idle) on_toggle(s, fx);
      break;
    case AppEventKind::Stop:
      // The counterpart of Start: a Stop while Idle, say after a capture that failed to start,
      // would otherwise begin a recording.
      if (s.state == DictationState::Recording) on_toggle(s, fx);
      break;
    case AppEventKind::Cancel:
      on_cancel(s, fx);
      break;
    case AppEventKind::Retry:
      on_retry(s, fx);
      break;
    case AppEventKind::OpenSettings:
      on_open_settings(s, fx, e.tab);
      break;
    case AppEventKind::CopyLast:
      on_copy_last(s, fx);
      break;
    case AppEventKind::About:
      fx.post(AppEvent::open_settings("about"));
      break;
    case AppEventKind::Quit:
      fx.indicator_off();
      fx.log("INFO", "Arrêt de Parlora.");
      // Makes drain_events stop after this event, leaving the ones queued behind Quit unhandled.
      s.quit_requested = true;
      fx.quit();
      break;
    case AppEventKind::TranscriptionDone:
      on_transcription_done(s, fx, e);
      break;
    case AppEventKind::Reload:
      on_reload(s, fx);
      break;
    case AppEventKind::AnotherInstance:
      fx.notify("Parlora est déjà actif",
                "L'application tourne déjà dans la barre d'état.\nRaccourci : [" + s.settings.hotkey + "]", Normal);
      break;
  }
}

void drain_events(LoopState& s, const LoopEffects& fx, Receiver<AppEvent>& events) {
  while (!s.quit_requested) {
    // An empty result means that nothing is queued now, and the function returns instead of
    // waiting.
    auto e = events.try_recv();
    if (!e) return;
    handle_event(s, fx, std::move(*e));
  }
}

std::optional<std::string> recording_target(const std::optional<ForegroundWindowFacts>& w,
                                            uint32_t own_process_id) {
  if (!w || !window_takes_dictation(*w, own_process_id)) return std::nullopt;
  return std::to_string(w->handle);
}

std::string debug_optional(const std::optional<std::string>& value) {
  // A missing value is the bare word None, while a present one is quoted, as in Some("6699"), so
  // the text "None" can't be mistaken for it.
  if (!value) return "None";
  return "Some(" + debug_quoted(*value) + ")";
}

namespace {
// Picks characters that would be invisible in the log or disturb its layout: control characters,
// the soft hyphen, the byte-order mark, zero-width characters, line and paragraph separators and
// direction controls.
bool needs_escape(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  if (c == 0xAD || c == 0xFEFF) return true;
  return (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064);
}
}  // namespace

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (char32_t c : unicode::decode_utf8_lossy(text)) {
    switch (c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (needs_escape(c)) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          unicode::append_utf8(out, c);
        }
    }
  }
  out += '"';
  return out;
}

std::string notification_preview(std::string_view text) {
  std::u32string chars = unicode::decode_utf8_lossy(text);
  // Counts code points: 70 times "é" is 140 bytes but comes back whole. At 71 the first 70 are
  // kept and "..." is added, and the cut cannot split a UTF-8 sequence.
  if (chars.size() <= 70) return std::string(text);
  return unicode::encode_utf8(std::u32string_view(chars).substr(0, 70)) + "...";
}
