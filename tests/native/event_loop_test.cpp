// The event loop's state machine against recording effects.
#include "core/event_loop.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// One call of fx.notify. The level is kept because tests tell a routine message (Low, Normal) from
// an error or a missing key (Critical), and some of these must appear even with notifications off.
struct Note {
  std::string title, body;
  NotificationLevel level;
};
// The arguments of one start_transcription call. Nothing is transcribed here: a test plays the
// worker's answer itself through done_ok or done_err.
struct Worker {
  std::vector<uint8_t> wav;
  Config config;
  std::optional<std::string> target;
};

// Records every effect in order ("calls") and answers with the values set on it.
struct Fixture {
  // Stands for the settings file, while s.settings holds the settings in use. A change made here
  // reaches the loop at the next event that reads settings; tests of events that read nothing,
  // such as a finished transcription, set s.settings directly.
  Config config;  // what load_config gives
  std::optional<std::string> config_unreadable;  // set: the file exists but cannot be read
  std::optional<std::string> capture_error;
  // The length is picked so that the two roundings differ: 1.254 s is logged with two decimals as
  // 1.25s and shown in the notification with one decimal as 1.3s. The four bytes give the "4
  // octets" of the log line.
  RecordingEnd stop_result{RecordingEnd::Kind::Wav, {1, 2, 3, 4}, 1.254f};
  std::optional<std::string> foreground = std::string("4242");
  // False means there is no settings window to bring forward, so OpenSettings goes on to start a
  // settings process.
  bool focus_result = false;
  PasteResult paste_result = PasteResult::Done;

  // One ordered list for the effects whose sequence matters. Logs, notes, posted events, workers,
  // clipboard and history writes go to their own lists, so their order against these calls shows
  // only where a test replaces the effect.
  std::vector<std::string> calls;
  std::vector<SettingsRead> reads;  // how each load_config was asked to read
  std::vector<std::pair<std::string, std::string>> logs;
  std::vector<Note> notes;
  std::vector<AppEvent> posted;
  std::vector<Worker> workers;
  std::vector<std::string> settings_started;
  // The flag handed to the settings runner, shared with the loop. Holding it lets a test act as
  // the runner and store false when the launch is over.
  std::shared_ptr<std::atomic<bool>> launch_flag;
  std::vector<std::string> clipboard, history;
  std::optional<std::string> paste_target;
  bool paste_restore = false;
  // Three values: -1 means set_is_recording was not called at all, 0 and 1 are the last value
  // passed. A test can thus tell "left alone" from "set to false".
  int is_recording = -1;

  LoopState s;
  // The effects capture this Fixture by address, so it has to stay where it was built. Copying or
  // moving it would leave the lambdas writing to the old object.
  LoopEffects fx;

  // The file and the settings in use start out equal and with a key, so a plain Toggle passes the
  // key check. The effects are then bound to the lists above.
  Fixture() {
    config.api_key = "sk-test";
    s.settings = config;
    fx.load_config = [this](SettingsRead how) {
      calls.push_back("load_config");
      reads.push_back(how);
      // Gives either a config with an empty error or no config with the error text. While
      // config_unreadable is set, whatever the config field holds is not delivered.
      return config_unreadable ? ConfigLoad{std::nullopt, *config_unreadable} : ConfigLoad{config, {}};
    };
    fx.apply_hotkey = [this](const Config& c) { calls.push_back("apply_hotkey " + c.hotkey); };
    fx.log = [this](std::string_view l, std::string_view m) { logs.emplace_back(l, m); };
    fx.notify = [this](const std::string& t, const std::string& b, NotificationLevel l) { notes.push_back({t, b, l}); };
    fx.play_sound = [this](SoundKind k) {
      calls.push_back(k == SoundKind::Start ? "sound start" : k == SoundKind::Stop ? "sound stop" : "sound cancel");
    };
    fx.tray_picture = [this](const std::string& p) { calls.push_back("picture " + p); };
    fx.tray_tooltip = [this](const std::string& t) { calls.push_back("tooltip " + t); };
    fx.tray_first_item = [this](const std::string& t, FirstItemIcon i) {
      // The third icon case adds no suffix, which is how "item1 Transcription en cours..." appears
      // in the expected lists.
      calls.push_back("item1 " + t + (i == FirstItemIcon::MicRecording ? " [rec]" : i == FirstItemIcon::MicIdle ? " [idle]" : ""));
    };
    fx.tray_idle = [this](const std::string& h) { calls.push_back("tray_idle " + h); };
    fx.tray_retry_enabled = [this](bool e) { calls.push_back(e ? "retry on" : "retry off"); };
    fx.foreground_target = [this] { return foreground; };
    // An empty optional means the capture has started; a text is the reason it could not.
    fx.capture_start = [this](const Config&) { calls.push_back("capture_start"); return capture_error; };
    fx.capture_stop = [this] { calls.push_back("capture_stop"); return stop_result; };
    fx.capture_cancel = [this] { calls.push_back("capture_cancel"); };
    fx.set_is_recording = [this](bool v) { is_recording = v; };
    fx.indicator_recording = [this] { calls.push_back("indicator 1"); };
    fx.indicator_transcribing = [this] { calls.push_back("indicator 2"); };
    fx.indicator_off = [this] { calls.push_back("indicator 0"); };
    fx.start_transcription = [this](std::vector<uint8_t> w, Config c, std::optional<std::string> t) {
      workers.push_back({std::move(w), std::move(c), std::move(t)});
    };
    fx.focus_settings_window = [this] { calls.push_back("focus"); return focus_result; };
    fx.start_settings_process = [this](const std::string& tab, std::shared_ptr<std::atomic<bool>> f) {
      settings_started.push_back(tab);
      launch_flag = std::move(f);
    };
    fx.set_clipboard_text = [this](const std::string& t) { clipboard.push_back(t); return true; };
    fx.add_history_entry = [this](const std::string& t) { history.push_back(t); };
    fx.paste = [this](const std::string& t, const std::optional<std::string>& target, bool restore) {
      calls.push_back("paste " + t);
      paste_target = target;
      paste_restore = restore;
      return paste_result;
    };
    fx.post = [this](AppEvent e) { posted.push_back(std::move(e)); };
    fx.quit = [this] { calls.push_back("quit"); };
  }

  // Handles the event at once, on the caller's stack. Events that the handler posts are collected
  // in posted and not handled, so a test sees one step at a time; DrainKeepsOrderAndStopsAfterQuit
  // uses a real channel instead.
  void send(AppEventKind k) { handle_event(s, fx, AppEvent::of(k)); }
  // The outcome travels with its audio, here a single byte, even on success. That lets the retry
  // test check that a success leaves no audio kept.
  void done_ok(std::string text, std::optional<std::string> target = std::nullopt) {
    handle_event(s, fx, AppEvent::transcription_done(TranscriptionOutcome::success(std::move(text)), {9}, target));
  }
  // The audio and the target window come back inside the event, so what the loop keeps for Retry
  // is what the test passes here.
  void done_err(std::string error, std::vector<uint8_t> wav, std::optional<std::string> target) {
    handle_event(s, fx, AppEvent::transcription_done(TranscriptionOutcome::failure(std::move(error)), std::move(wav), target));
  }
  // Forgets what was recorded but leaves the loop state alone, so a test can look at one step of a
  // longer sequence. It also leaves clipboard, history, settings_started and is_recording as they
  // are: a test that needs those empty clears them itself.
  void clear() {
    calls.clear();
    reads.clear();
    logs.clear();
    notes.clear();
    posted.clear();
    workers.clear();
  }
  bool logged(const std::string& level, const std::string& msg) const {
    // Compares level and message whole, so a changed accent or space in a log line counts as not
    // logged.
    return std::find(logs.begin(), logs.end(), std::make_pair(level, msg)) != logs.end();
  }
  // An exact match on the whole entry, not a prefix search: "paste" does not find "paste Bonjour".
  bool called(const std::string& c) const { return std::find(calls.begin(), calls.end(), c) != calls.end(); }
  long count_logged(const std::string& level, const std::string& msg) const {
    return std::count(logs.begin(), logs.end(), std::make_pair(level, msg));
  }
};

// Each row puts the loop straight into a state, sends one event and checks the state after it. The
// steps on the way are checked by the tests below. Toggle while transcribing has a test of its
// own, because it keeps the state but still reads the settings.
TEST(EventLoop, TransitionTable) {
  using K = AppEventKind;
  using D = DictationState;
  // What is changed before the event. Plain leaves the fixture as built, so there is a key, the
  // capture starts and the stop gives audio; KeptWav adds the audio of an earlier failure, without
  // which Retry has nothing to send.
  enum Setup { Plain, NoKey, CaptureFails, TooShort, KeptWav };
  struct Case {
    D from;
    K event;
    Setup setup;
    D to;
    bool ignored;  // nothing at all happens
  };
  const Case cases[] = {
      {D::Idle, K::Toggle, Plain, D::Recording, false},
      {D::Idle, K::Toggle, NoKey, D::Idle, false},
      {D::Idle, K::Toggle, CaptureFails, D::Idle, false},
      {D::Idle, K::Start, Plain, D::Recording, false},  // at once, no posted Toggle
      {D::Idle, K::Stop, Plain, D::Idle, true},
      {D::Idle, K::Cancel, Plain, D::Idle, true},
      {D::Idle, K::Retry, Plain, D::Idle, true},
      {D::Idle, K::Retry, KeptWav, D::Transcribing, false},
      {D::Recording, K::Toggle, Plain, D::Transcribing, false},
      {D::Recording, K::Toggle, TooShort, D::Idle, false},
      {D::Recording, K::Stop, Plain, D::Transcribing, false},  // at once
      {D::Recording, K::Start, Plain, D::Recording, true},
      {D::Recording, K::Cancel, Plain, D::Idle, false},
      {D::Recording, K::Retry, KeptWav, D::Recording, true},
      {D::Transcribing, K::Start, Plain, D::Transcribing, true},
      {D::Transcribing, K::Stop, Plain, D::Transcribing, true},
      {D::Transcribing, K::Cancel, Plain, D::Transcribing, true},
      {D::Transcribing, K::Retry, KeptWav, D::Transcribing, true},
      {D::Recording, K::Reload, Plain, D::Recording, false},
      {D::Transcribing, K::CopyLast, Plain, D::Transcribing, true},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.s.state = c.from;
    // Set on the file side, because Toggle reads the settings before it checks the key. Three
    // spaces count as no key.
    if (c.setup == NoKey) f.config.api_key = "   ";
    if (c.setup == CaptureFails) f.capture_error = "Aucun périphérique d'entrée audio (microphone) trouvé.";
    // A default RecordingEnd counts as too short, as the log line in
    // TwoTogglesBackToBackEndTooShort shows.
    if (c.setup == TooShort) f.stop_result = RecordingEnd{};
    if (c.setup == KeptWav) f.s.retry_wav = std::vector<uint8_t>{7};
    f.send(c.event);
    SCOPED_TRACE(testing::Message() << "from " << int(c.from) << " event " << int(c.event) << " setup " << c.setup);
    EXPECT_EQ(f.s.state, c.to);
    // The one posted event of the NoKey row is the request to open the settings window. Start and
    // Stop are acted on directly instead of being turned into a queued Toggle.
    EXPECT_EQ(f.posted.size(), c.setup == NoKey ? 1u : 0u);  // Start and Stop post nothing
    if (c.ignored) {
      // An ignored event does not even read the settings, since load_config would show up in
      // calls. CopyLast is ignored in its row because a new fixture has no last_text, not because
      // of the state.
      EXPECT_TRUE(f.calls.empty() && f.logs.empty() && f.notes.empty() && f.workers.empty());
      EXPECT_EQ(f.is_recording, -1);
    }
  }
}

// The settings are read before the state is looked at, so a changed hotkey is taken over even
// though the press itself starts and stops nothing.
TEST(EventLoop, ToggleWhileTranscribingOnlyRereadsSettings) {
  Fixture f;
  f.s.state = DictationState::Transcribing;
  f.config.hotkey = "f8";
  f.send(AppEventKind::Toggle);
  EXPECT_EQ(f.calls, std::vector<std::string>{"load_config"});
  EXPECT_EQ(f.s.settings.hotkey, "f8");
  EXPECT_TRUE(f.logs.empty() && f.notes.empty());
}

TEST(EventLoop, RecordStartSteps) {
  Fixture f;
  f.config.hotkey = "<ctrl>+<";
  f.send(AppEventKind::Toggle);
  // The capture starts before the tray, indicator and sound change. When it fails, none of them
  // has to be set back, which CaptureStartFailure relies on with its two-entry list.
  EXPECT_EQ(f.calls, (std::vector<std::string>{"load_config", "capture_start", "picture recording",
                                               "tooltip Parlora - Enregistrement en cours...",
                                               "item1 Arrêter et transcrire [rec]", "indicator 1", "sound start"}));
  EXPECT_EQ(f.is_recording, 1);
  EXPECT_TRUE(f.logged("INFO", "Démarrage de l'enregistrement audio. Fenêtre active = Some(\"4242\")"));
  ASSERT_EQ(f.notes.size(), 1u);
  EXPECT_EQ(f.notes[0].title, "Parlora : Écoute en cours...");
  EXPECT_EQ(f.notes[0].body, "Parlez maintenant.\nRé-appuyez sur [<ctrl>+<] pour insérer le texte (Échap pour annuler).");
  EXPECT_EQ(f.notes[0].level, NotificationLevel::Low);
  // The window is noted at the start of the recording. It stays in the state until the stop hands
  // it to the worker, so the text goes to the window the user was in when starting to speak.
  EXPECT_EQ(f.s.recording_target_window, "4242");
}

TEST(EventLoop, RecordStartWithCuesOff) {
  Fixture f;
  // Set in the file and taken over by the Toggle's own read, so the cues of this very recording
  // are already off.
  f.config.floating_indicator = f.config.sound_feedback = f.config.show_notifications = false;
  // With no usable foreground window the recording still starts. The log writes None and the
  // target stays empty.
  f.foreground.reset();
  f.send(AppEventKind::Toggle);
  EXPECT_EQ(f.s.state, DictationState::Recording);
  EXPECT_FALSE(f.called("indicator 1"));
  EXPECT_FALSE(f.called("sound start"));
  EXPECT_TRUE(f.notes.empty());
  EXPECT_TRUE(f.logged("INFO", "Démarrage de l'enregistrement audio. Fenêtre active = None"));
  EXPECT_EQ(f.s.recording_target_window, std::nullopt);
}

TEST(EventLoop, BlankKeyAsksForTheKeyEvenWithNotificationsOff) {
  // "API=" alone is no key either: the transcription would send nothing.
  for (const char* key : {"", " \t ", "\xC2\xA0", "API=", " api= "}) {
    // The settings in use still hold "sk-test" here, so asking for the key shows that the check
    // looks at the config just read. "\xC2\xA0" is a no-break space in UTF-8, and " api= " shows
    // that neither case nor surrounding blanks make the prefix a key.
    Fixture f;
    f.config.api_key = key;
    f.config.show_notifications = false;
    f.send(AppEventKind::Toggle);
    ASSERT_EQ(f.notes.size(), 1u);
    EXPECT_EQ(f.notes[0].title, "Clé requise");
    EXPECT_EQ(f.notes[0].body, "Veuillez renseigner votre clé API Velis.");
    EXPECT_EQ(f.notes[0].level, NotificationLevel::Critical);
    ASSERT_EQ(f.posted.size(), 1u);
    EXPECT_EQ(f.posted[0].kind, AppEventKind::OpenSettings);
    EXPECT_EQ(f.posted[0].tab, "key");
    EXPECT_FALSE(f.called("capture_start"));
    // A missing key is told to the user and not logged as an error.
    EXPECT_TRUE(f.logs.empty());
  }
}

TEST(EventLoop, CaptureStartFailure) {
  Fixture f;
  f.config.show_notifications = false;
  f.capture_error = "Impossible de démarrer le flux d'enregistrement : busy";
  f.send(AppEventKind::Toggle);
  EXPECT_TRUE(f.logged("ERROR", "Échec démarrage enregistrement audio : Impossible de démarrer le flux d'enregistrement : busy"));
  ASSERT_EQ(f.notes.size(), 1u);
  EXPECT_EQ(f.notes[0].title, "Erreur microphone");
  EXPECT_EQ(f.notes[0].body, "Impossible de démarrer le flux d'enregistrement : busy");
  EXPECT_EQ(f.notes[0].level, NotificationLevel::Critical);
  // The recording flag was not touched, neither set nor taken back, because it is set after the
  // capture has started.
  EXPECT_EQ(f.is_recording, -1);
  EXPECT_EQ(f.calls, (std::vector<std::string>{"load_config", "capture_start"}));
}

TEST(EventLoop, StopWithAudioStartsTheWorker) {
  Fixture f;
  f.config.model = "whisper-large-v3-turbo";
  f.send(AppEventKind::Toggle);
  // Drops the effects of the start, so the list below holds those of the stop alone.
  f.clear();
  // Changed between the two presses to show that the stop reads the settings again. The worker and
  // the notification both get the new model.
  f.config.model = "changed-at-stop";
  f.send(AppEventKind::Toggle);
  EXPECT_EQ(f.s.state, DictationState::Transcribing);
  EXPECT_EQ(f.is_recording, 0);
  // The tray, indicator and sound change before capture_stop is called, so the user sees the
  // reaction without waiting for the recording to be closed. What capture_stop returns then
  // decides whether a worker starts or the tray goes back to idle.
  EXPECT_EQ(f.calls, (std::vector<std::string>{"load_config", "picture transcribing", "tooltip Parlora - Transcription Velis...",
                                               "item1 Transcription en cours...", "indicator 2", "sound stop", "capture_stop"}));
  EXPECT_TRUE(f.logged("INFO", "Arrêt de l'enregistrement audio et préparation transcription..."));
  EXPECT_TRUE(f.logged("INFO", "Audio capturé : 1.25s (4 octets). Envoi à Velis..."));
  ASSERT_EQ(f.notes.size(), 1u);
  EXPECT_EQ(f.notes[0].title, "Transcription Velis");
  EXPECT_EQ(f.notes[0].body, "Traitement de 1.3s d'audio via changed-at-stop...");
  ASSERT_EQ(f.workers.size(), 1u);
  EXPECT_EQ(f.workers[0].wav, (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(f.workers[0].target, "4242");
  EXPECT_EQ(f.workers[0].config.model, "changed-at-stop");
}

TEST(EventLoop, StopWithoutIndicatorTurnsItOff) {
  Fixture f;
  f.send(AppEventKind::Toggle);
  f.clear();
  // The indicator was on at the start and is off in the settings read at the stop. The loop must
  // then call indicator_off; merely skipping the transcribing picture would leave the recording
  // one on screen.
  f.config.floating_indicator = false;
  f.config.sound_feedback = false;
  f.config.show_notifications = false;
  f.send(AppEventKind::Toggle);
  EXPECT_TRUE(f.called("indicator 0"));
  EXPECT_FALSE(f.called("indicator 2"));
  EXPECT_FALSE(f.called("sound stop"));
  EXPECT_TRUE(f.notes.empty());
  EXPECT_EQ(f.workers.size(), 1u);
}

// Both endings drop the recording without a worker and tell the user even with notifications off,
// since otherwise a dictation would vanish without a word. The two differ in log level and text.
TEST(EventLoop, TooShortAndSilentAreAlwaysReported) {
  struct Case {
    RecordingEnd::Kind kind;
    const char* level;
    const char* log;
    const char* body;
  };
  const Case cases[] = {
      {RecordingEnd::Kind::TooShort, "INFO", "Audio trop court ou vide. Annulation.", "Enregistrement trop court."},
      {RecordingEnd::Kind::Silent, "WARN", "Signal audio silencieux détecté. Annulation.",
       "Aucun son détecté (vérifiez que votre microphone n'est pas muet)."},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.config.show_notifications = false;
    f.config.hotkey = "f9";
    f.stop_result = RecordingEnd{c.kind, {}, 0.1f};
    // Audio kept from an earlier failure. A recording that ends with nothing to send must neither
    // replace it nor disable the menu's retry item.
    f.s.retry_wav = std::vector<uint8_t>{5};
    f.send(AppEventKind::Toggle);
    f.clear();
    f.send(AppEventKind::Toggle);
    EXPECT_EQ(f.s.state, DictationState::Idle);
    EXPECT_TRUE(f.logged(c.level, c.log));
    ASSERT_EQ(f.notes.size(), 1u);
    EXPECT_EQ(f.notes[0].title, "Parlora");
    EXPECT_EQ(f.notes[0].body, c.body);
    EXPECT_EQ(f.notes[0].level, NotificationLevel::Normal);
    EXPECT_TRUE(f.called("indicator 0"));
    // The tray has already been switched to its transcribing look by the stop, so this path has to
    // set it back to idle.
    EXPECT_TRUE(f.called("tray_idle f9"));
    EXPECT_TRUE(f.workers.empty());
    EXPECT_EQ(f.s.retry_wav, std::vector<uint8_t>{5});  // the kept audio stays
    EXPECT_FALSE(f.called("retry off"));
  }
}

TEST(EventLoop, TwoTogglesBackToBackEndTooShort) {
  Fixture f;
  f.stop_result = RecordingEnd{};
  f.send(AppEventKind::Toggle);
  f.send(AppEventKind::Toggle);
  EXPECT_EQ(f.s.state, DictationState::Idle);
  EXPECT_TRUE(f.logged("INFO", "Audio trop court ou vide. Annulation."));
}

TEST(EventLoop, PushToTalkActsAtOnce) {
  // A quick tap: Start and Stop both queued while the loop was busy. Each acts when handled,
  // so the recording does not outlive the released key.
  Fixture f;
  f.send(AppEventKind::Start);
  EXPECT_EQ(f.s.state, DictationState::Recording);
  f.send(AppEventKind::Stop);
  EXPECT_EQ(f.s.state, DictationState::Transcribing);
  EXPECT_EQ(f.workers.size(), 1u);
  EXPECT_TRUE(f.posted.empty());
  // Start and Stop each read the settings once, just as a Toggle does.
  EXPECT_EQ(std::count(f.calls.begin(), f.calls.end(), "load_config"), 2);
}

TEST(EventLoop, CancelWhileRecording) {
  Fixture f;
  f.config.hotkey = "f2";
  f.send(AppEventKind::Toggle);
  // Set after the recording began, to show that cancelling drops the current recording and not the
  // audio kept for Retry.
  f.s.retry_wav = std::vector<uint8_t>{3};
  f.clear();
  f.send(AppEventKind::Cancel);
  EXPECT_EQ(f.s.state, DictationState::Idle);
  EXPECT_EQ(f.is_recording, 0);
  // There is no load_config: Cancel uses the settings read by the Toggle, hence the hotkey f2. The
  // capture is dropped first, and capture_stop is not called, so no audio comes out of it.
  EXPECT_EQ(f.calls, (std::vector<std::string>{"capture_cancel", "indicator 0", "tray_idle f2", "sound cancel"}));
  EXPECT_TRUE(f.logged("INFO", "Dictée annulée par l'utilisateur (Échap)."));
  ASSERT_EQ(f.notes.size(), 1u);
  EXPECT_EQ(f.notes[0].body, "Dictée annulée.");
  EXPECT_EQ(f.notes[0].level, NotificationLevel::Low);
  EXPECT_EQ(f.s.retry_wav, std::vector<uint8_t>{3});

  Fixture quiet;
  // Takes effect through the Toggle's read, since Cancel reads nothing itself.
  quiet.config.show_notifications = quiet.config.sound_feedback = false;
  quiet.send(AppEventKind::Toggle);
  quiet.clear();
  quiet.send(AppEventKind::Cancel);
  EXPECT_TRUE(quiet.notes.empty());
  EXPECT_FALSE(quiet.called("sound cancel"));
}

TEST(EventLoop, FailureKeepsAudioForRetry) {
  Fixture f;
  f.s.state = DictationState::Transcribing;
  f.config.show_notifications = false;
  f.done_err("Erreur 429 : Trop de requêtes ou quota dépassé.", {1, 1}, "77");
  EXPECT_EQ(f.s.state, DictationState::Idle);
  EXPECT_TRUE(f.logged("ERROR", "Erreur transcription : Erreur 429 : Trop de requêtes ou quota dépassé."));
  // The result of a transcription is handled with the settings in use; no settings are read. The
  // retry item is enabled because there is audio to send again.
  EXPECT_EQ(f.calls, (std::vector<std::string>{"indicator 0", "tray_idle <ctrl>+<alt>+<space>", "retry on"}));
  ASSERT_EQ(f.notes.size(), 1u);
  EXPECT_EQ(f.notes[0].title, "Erreur Parlora");
  EXPECT_EQ(f.notes[0].body,
            "Erreur 429 : Trop de requêtes ou quota dépassé.\n(Utilisez « Réessayer la dernière dictée » dans le menu)");
  EXPECT_EQ(f.notes[0].level, NotificationLevel::Critical);
  EXPECT_EQ(f.s.retry_wav, (std::vector<uint8_t>{1, 1}));
  EXPECT_EQ(f.s.retry_target_window, "77");

  // Retry sends the same audio with the settings read at that moment.
  f.clear();
  f.config.model = "m2";
  f.send(AppEventKind::Retry);
  EXPECT_EQ(f.s.state, DictationState::Transcribing);
  // Retry reads the settings first, so a key or model corrected after the failure is used. The
  // menu item is then disabled, because the audio goes to the worker and cannot be sent twice.
  EXPECT_EQ(f.calls, (std::vector<std::string>{"load_config", "retry off", "picture transcribing",
                                               "tooltip Parlora - Nouvelle tentative...",
                                               "item1 Transcription en cours...", "indicator 2"}));
  ASSERT_EQ(f.workers.size(), 1u);
  EXPECT_EQ(f.workers[0].wav, (std::vector<uint8_t>{1, 1}));
  EXPECT_EQ(f.workers[0].target, "77");
  EXPECT_EQ(f.workers[0].config.model, "m2");
  // Audio and target have moved to the worker. If it fails, they come back with its result event.
  EXPECT_FALSE(f.s.retry_wav);
  EXPECT_FALSE(f.s.retry_target_window);
  EXPECT_TRUE(f.logs.empty() && f.notes.empty());

  // A second failure keeps the audio again; a success then drops it.
  f.done_err("x", {1, 1}, std::nullopt);
  // The target follows the event as well: this failure carries none, so none is kept.
  EXPECT_EQ(f.s.retry_wav, (std::vector<uint8_t>{1, 1}));
  EXPECT_FALSE(f.s.retry_target_window);
  f.clear();
  f.done_ok("Bonjour");
  EXPECT_FALSE(f.s.retry_wav);
  EXPECT_TRUE(f.called("retry off"));
  f.clear();
  f.send(AppEventKind::Retry);
  // Without kept audio Retry stops before the settings are read.
  EXPECT_TRUE(f.calls.empty());
}

// One row for each way a paste can end, plus Done with notifications off. The inserted-text
// message obeys show_notifications; the other three results are shown even when it is off, because
// the user has to act to get the text.
TEST(EventLoop, SuccessPastesAndNotifies) {
  struct Case {
    PasteResult result;
    bool show;
    const char* title;  // nullptr: no notification
    NotificationLevel level;
    const char* injected;
  };
  const Case cases[] = {
      {PasteResult::Done, true, "Parlora : Texte inséré", NotificationLevel::Low, "true"},
      {PasteResult::Done, false, nullptr, NotificationLevel::Low, "true"},
      {PasteResult::KeysNotSent, false, "Parlora : Texte copié", NotificationLevel::Normal, "false"},
      {PasteResult::ClipboardFailed, false, "Parlora : Texte non inséré", NotificationLevel::Critical, "false"},
      {PasteResult::TargetNotInFront, false, "Parlora : Texte non inséré", NotificationLevel::Critical, "false"},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.s.state = DictationState::Transcribing;
    // Set on the state, since a finished transcription reads no settings.
    f.s.settings.show_notifications = c.show;
    f.s.settings.restore_clipboard = false;
    f.paste_result = c.result;
    // Quotes and a line break show the two forms of the text. History, last_text and notification
    // get it unchanged, while the log line gets it escaped, with \" and \n written out, so it
    // stays on one line.
    f.done_ok("Bonjour \"toi\"\n", "99");
    EXPECT_EQ(f.s.state, DictationState::Idle);
    EXPECT_EQ(f.s.last_text, "Bonjour \"toi\"\n");
    EXPECT_EQ(f.history, std::vector<std::string>{"Bonjour \"toi\"\n"});
    EXPECT_EQ(f.paste_target, "99");
    EXPECT_FALSE(f.paste_restore);
    EXPECT_TRUE(f.logged("INFO", "Transcription réussie : \"Bonjour \\\"toi\\\"\\n\""));
    EXPECT_TRUE(f.logged("INFO", std::string("Résultat injection directe : ") + c.injected));
    EXPECT_EQ(f.logged("ERROR", "Erreur lors de la copie dans le presse-papier"), c.result == PasteResult::ClipboardFailed);
    if (!c.title) {
      EXPECT_TRUE(f.notes.empty());
      // No notification to look at in the row with Done and notifications off.
      continue;
    }
    ASSERT_EQ(f.notes.size(), 1u);
    EXPECT_EQ(f.notes[0].title, c.title);
    EXPECT_EQ(f.notes[0].level, c.level);
    if (c.result == PasteResult::Done) EXPECT_EQ(f.notes[0].body, "« Bonjour \"toi\"\n »");
    if (c.result == PasteResult::KeysNotSent)
      EXPECT_EQ(f.notes[0].body, "Texte copié dans le presse-papier :\n« Bonjour \"toi\"\n »\n(Collez avec Ctrl+V)");
    if (c.result == PasteResult::TargetNotInFront) {
      EXPECT_EQ(f.notes[0].body,
                "La fenêtre cible n'a pas pu être remise au premier plan : le texte n'a pas été inséré.\nIl est dans "
                "le presse-papier (Ctrl+V) et dans l'historique (« Copier le dernier texte » dans le menu).");
    }
    // Logged for this result and for none of the others. No keys are sent when the target is not
    // in front, as they would land in another window.
    EXPECT_EQ(f.logged("WARN", "[paste] Fenêtre cible absente du premier plan : aucune touche envoyée, texte laissé "
                               "dans le presse-papier"),
              c.result == PasteResult::TargetNotInFront);
  }
}

// The text reaches the target before the history add, which may wait on a file another program
// holds; the user has been told how the paste went by then too.
TEST(EventLoop, SuccessPastesBeforeTheHistoryAdd) {
  for (PasteResult result : {PasteResult::Done, PasteResult::KeysNotSent, PasteResult::ClipboardFailed,
                             PasteResult::TargetNotInFront}) {
    SCOPED_TRACE(int(result));
    Fixture f;
    f.s.state = DictationState::Transcribing;
    f.paste_result = result;
    size_t notes_at_add = 0;
    // Replaced after construction so that the add lands in calls, next to the paste, and the
    // number of notifications shown by then is noted. Handlers look the effect up in fx when they
    // run, so the replacement is used.
    f.fx.add_history_entry = [&f, &notes_at_add](const std::string& t) {
      f.calls.push_back("history " + t);
      notes_at_add = f.notes.size();
    };
    f.done_ok("Bonjour", "99");
    // Gives the position of the first match, or the list's length when there is none. The two
    // assertions below come first so that a missing entry is not taken for a late one.
    auto at = [&f](const std::string& c) { return std::find(f.calls.begin(), f.calls.end(), c) - f.calls.begin(); };
    ASSERT_TRUE(f.called("paste Bonjour"));
    ASSERT_TRUE(f.called("history Bonjour"));
    EXPECT_LT(at("paste Bonjour"), at("history Bonjour"));
    // Being last means that nothing else the list records, tray and indicator included, waits for
    // the history file.
    EXPECT_EQ(f.calls.back(), "history Bonjour");
    EXPECT_EQ(notes_at_add, 1u);
  }
}

TEST(EventLoop, EmptyTextKeepsLastText) {
  Fixture f;
  f.s.settings.show_notifications = false;
  f.done_ok("premier");
  f.clear();
  // clear() leaves the history alone, so the entry of "premier" is removed here; otherwise the
  // check below would see it.
  f.history.clear();
  f.done_ok("");
  EXPECT_EQ(f.s.last_text, "premier");
  EXPECT_TRUE(f.history.empty());
  // Pasting an empty text would be recorded as exactly "paste ", which is the entry looked for
  // here.
  EXPECT_FALSE(f.called("paste "));
  ASSERT_EQ(f.notes.size(), 1u);
  EXPECT_EQ(f.notes[0].body, "Aucune parole détectée dans l'enregistrement.");
  EXPECT_EQ(f.notes[0].level, NotificationLevel::Normal);
  EXPECT_TRUE(f.logged("INFO", "Transcription réussie : \"\""));
  // CopyLast then copies the earlier text, and says so even with notifications off.
  f.clear();
  f.send(AppEventKind::CopyLast);
  // Holds just the CopyLast write: the fixture's paste does not go through set_clipboard_text.
  EXPECT_EQ(f.clipboard, std::vector<std::string>{"premier"});
  ASSERT_EQ(f.notes.size(), 1u);
  EXPECT_EQ(f.notes[0].body, "Dernier texte copié dans le presse-papier !");
  EXPECT_EQ(f.notes[0].level, NotificationLevel::Normal);
}

TEST(EventLoop, CopyLastThatCannotWriteTheClipboardSaysSo) {
  // Another program holds the clipboard: no "copied" notice, an error shown even with
  // notifications off.
  Fixture f;
  f.s.settings.show_notifications = false;
  f.s.last_text = "premier";
  f.fx.set_clipboard_text = [&f](const std::string& t) {
    f.clipboard.push_back(t);
    return false;
  };
  f.send(AppEventKind::CopyLast);
  EXPECT_EQ(f.clipboard, std::vector<std::string>{"premier"});
  ASSERT_EQ(f.notes.size(), 1u);
  EXPECT_EQ(f.notes[0].title, "Parlora : Copie impossible");
  EXPECT_EQ(f.notes[0].body,
            "Le dernier texte n'a pas pu être copié dans le presse-papier (un autre programme l'occupe "
            "peut-être).\nRéessayez « Copier le dernier texte » dans un instant.");
  EXPECT_EQ(f.notes[0].level, NotificationLevel::Critical);
  EXPECT_TRUE(f.logged("ERROR", "Erreur lors de la copie dans le presse-papier"));
  // The text is kept after a failed copy, so choosing the menu item again can still succeed.
  EXPECT_EQ(f.s.last_text, "premier");
}

TEST(EventLoop, CopyLastBeforeAnySuccessDoesNothing) {
  Fixture f;
  f.send(AppEventKind::CopyLast);
  EXPECT_TRUE(f.clipboard.empty() && f.notes.empty() && f.calls.empty());
}

// OpenSettings first tries to bring an existing window forward and starts a process when that
// fails. A shared flag covers the time between the start of the child and the appearance of its
// window, when focusing cannot work yet.
TEST(EventLoop, OpenSettings) {
  Fixture f;
  f.focus_result = true;
  handle_event(f.s, f.fx, AppEvent::open_settings("history"));
  EXPECT_TRUE(f.logged("INFO", "Fenêtre de paramètres déjà active, remise au premier plan."));
  EXPECT_TRUE(f.settings_started.empty());

  f.focus_result = false;
  f.clear();
  handle_event(f.s, f.fx, AppEvent::open_settings("history"));
  EXPECT_EQ(f.settings_started, std::vector<std::string>{"history"});
  ASSERT_TRUE(f.launch_flag);
  // Already true when the process is started, so a second request arriving right after is caught.
  EXPECT_TRUE(f.launch_flag->load());
  // The second request while the child starts: no second child, one more focus attempt.
  handle_event(f.s, f.fx, AppEvent::open_settings("key"));
  EXPECT_EQ(f.settings_started.size(), 1u);
  EXPECT_TRUE(f.logged("INFO", "Processus paramètres déjà en cours de lancement."));
  // Counted since clear(): the first request tries once, the second tries once, finds the launch
  // flag set and tries again, which makes three.
  EXPECT_EQ(std::count(f.calls.begin(), f.calls.end(), "focus"), 3);
  // Once the runner cleared the flag, a new child may start.
  f.launch_flag->store(false);
  handle_event(f.s, f.fx, AppEvent::open_settings("about"));
  EXPECT_EQ(f.settings_started, (std::vector<std::string>{"history", "about"}));
}

// About posts an OpenSettings event rather than opening the window itself. The notice for another
// instance is shown with notifications off, and names the hotkey from the settings in use.
TEST(EventLoop, AboutAndAnotherInstance) {
  Fixture f;
  f.s.settings.show_notifications = false;
  f.s.settings.hotkey = "f8";
  f.send(AppEventKind::About);
  ASSERT_EQ(f.posted.size(), 1u);
  EXPECT_EQ(f.posted[0].kind, AppEventKind::OpenSettings);
  EXPECT_EQ(f.posted[0].tab, "about");
  f.send(AppEventKind::AnotherInstance);
  ASSERT_EQ(f.notes.size(), 1u);
  EXPECT_EQ(f.notes[0].title, "Parlora est déjà actif");
  EXPECT_EQ(f.notes[0].body, "L'application tourne déjà dans la barre d'état.\nRaccourci : [f8]");
  EXPECT_EQ(f.notes[0].level, NotificationLevel::Normal);
}

TEST(EventLoop, ReloadAppliesTheHotkey) {
  Fixture f;
  f.config.hotkey = "f4";
  f.config.hotkey_mode = "hold";
  f.send(AppEventKind::Reload);
  // The tooltip is renewed because the loop is idle and the tooltip names the hotkey.
  EXPECT_EQ(f.calls, (std::vector<std::string>{"load_config", "apply_hotkey f4", "tooltip Parlora - Prêt (f4)"}));
  EXPECT_TRUE(f.logged("INFO", "Configuration rechargée ! Raccourci actif : f4 (mode: hold)"));

  Fixture rec;
  rec.send(AppEventKind::Toggle);
  rec.clear();
  rec.config.hotkey = "f6";
  rec.send(AppEventKind::Reload);
  // The new hotkey applies during a recording too, but the tooltip is left alone, as it then tells
  // of the recording.
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"load_config", "apply_hotkey f6"}));
  EXPECT_EQ(rec.s.state, DictationState::Recording);
}

// A settings file held open by another program (a scanner right after a save) keeps the
// settings in use, with a WARN line; the next readable reload applies the file as usual.
TEST(EventLoop, UnreadableSettingsFileKeepsTheCurrentSettings) {
  const std::string warn = "[config] config.json illisible, paramètres actuels conservés : busy (os error 32)";
  Fixture f;
  f.config.hotkey = "f4";
  f.send(AppEventKind::Reload);  // the user's settings are live
  f.clear();
  f.config = Config{};  // what a file read would give now: nothing, it cannot be read
  f.config_unreadable = "busy (os error 32)";
  f.send(AppEventKind::Reload);
  EXPECT_EQ(f.calls, std::vector<std::string>{"load_config"});  // hotkey and tooltip untouched
  EXPECT_TRUE(f.logged("WARN", warn));
  // The line that would appear if the unreadable file had been replaced by default settings.
  EXPECT_FALSE(f.logged("INFO", "Configuration rechargée ! Raccourci actif : <ctrl>+<alt>+<space> (mode: toggle)"));
  EXPECT_EQ(f.s.settings.hotkey, "f4");
  EXPECT_EQ(f.s.settings.api_key, "sk-test");

  // A toggle meanwhile records with the kept key instead of asking for one; the reload's WARN
  // already told of this held file.
  f.clear();
  f.send(AppEventKind::Toggle);
  EXPECT_EQ(f.s.state, DictationState::Recording);  // not the "Clé requise" of the defaults
  EXPECT_FALSE(f.logged("WARN", warn));
  // Brings the loop back to Idle, so that the reload below also renews the tooltip.
  f.send(AppEventKind::Cancel);

  // The file is free again: the next reload takes what it holds.
  f.clear();
  f.config_unreadable.reset();
  f.config.api_key = "sk-new";
  f.config.hotkey = "f9";
  f.send(AppEventKind::Reload);
  EXPECT_EQ(f.calls, (std::vector<std::string>{"load_config", "apply_hotkey f9", "tooltip Parlora - Prêt (f9)"}));
  EXPECT_EQ(f.s.settings.api_key, "sk-new");
}

// A press must not wait on a file someone else holds: Toggle, Start, Stop and Retry read the
// settings with one attempt; only Reload, which is there to apply a save, waits for the file.
TEST(EventLoop, PressesReadTheSettingsOnceOnlyReloadRetries) {
  using K = AppEventKind;
  using D = DictationState;
  struct Case {
    D from;
    K event;
    SettingsRead read;
  };
  const Case cases[] = {
      {D::Idle, K::Toggle, SettingsRead::OneAttempt},         {D::Recording, K::Toggle, SettingsRead::OneAttempt},
      {D::Transcribing, K::Toggle, SettingsRead::OneAttempt}, {D::Idle, K::Start, SettingsRead::OneAttempt},
      {D::Recording, K::Stop, SettingsRead::OneAttempt},      {D::Idle, K::Retry, SettingsRead::OneAttempt},
      {D::Idle, K::Reload, SettingsRead::Retried},            {D::Recording, K::Reload, SettingsRead::Retried},
  };
  // Run with a readable and with a held file: a failed read must not lead to a second call within
  // the same event.
  for (bool held : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "from " << int(c.from) << " event " << int(c.event) << " held " << held);
      Fixture f;
      f.s.state = c.from;
      // Set for all rows, though Retry alone needs it: without kept audio it would end before
      // reading.
      f.s.retry_wav = std::vector<uint8_t>{7};
      if (held) f.config_unreadable = "busy (os error 32)";
      f.send(c.event);
      // Compares the whole list, so it checks the number of reads, one per event, as well as how
      // each was asked for.
      EXPECT_EQ(f.reads, std::vector<SettingsRead>{c.read});
    }
  }
}

// A held file is logged once per stretch of failed reads, not at every press; the dictation
// goes on with the settings in use. A good read ends the stretch, and the next failure is logged
// again. Reload always says when it could not apply the file.
TEST(EventLoop, HeldSettingsFileIsLoggedOncePerStretch) {
  const std::string warn = "[config] config.json illisible, paramètres actuels conservés : busy (os error 32)";
  Fixture f;
  f.s.settings.hotkey = "f4";
  f.config = Config{};  // the defaults: what must not come back while the file is held
  f.config_unreadable = "busy (os error 32)";

  f.send(AppEventKind::Toggle);  // start
  EXPECT_EQ(f.s.state, DictationState::Recording);
  f.send(AppEventKind::Toggle);  // stop
  EXPECT_EQ(f.s.state, DictationState::Transcribing);
  f.done_err("x", {1}, std::nullopt);
  f.send(AppEventKind::Retry);
  f.done_ok("Bonjour");
  f.send(AppEventKind::Start);
  f.send(AppEventKind::Stop);
  // Five reads have failed by now, those of Toggle, Toggle, Retry, Start and Stop, and they gave a
  // single line. The transcription results in between read nothing and so do not end the stretch.
  EXPECT_EQ(f.count_logged("WARN", warn), 1);
  ASSERT_EQ(f.workers.size(), 3u);  // stop, retry, push-to-talk stop
  EXPECT_EQ(f.workers[2].config.api_key, "sk-test");  // the settings in use, not the defaults
  EXPECT_EQ(f.s.settings.hotkey, "f4");
  EXPECT_FALSE(std::any_of(f.notes.begin(), f.notes.end(), [](const Note& n) { return n.title == "Clé requise"; }));

  f.send(AppEventKind::Reload);  // the reload could not apply the save: always said
  EXPECT_EQ(f.count_logged("WARN", warn), 2);
  // Ends the transcription left running by the Stop above. In that state the next Toggle would
  // read the settings but not start a recording.
  f.done_ok("Bonjour");

  f.clear();
  f.config_unreadable.reset();
  f.config.api_key = "sk-new";
  f.send(AppEventKind::Toggle);  // the file reads again
  EXPECT_FALSE(f.logged("WARN", warn));
  EXPECT_EQ(f.s.settings.api_key, "sk-new");
  f.send(AppEventKind::Cancel);

  f.config_unreadable = "busy (os error 32)";
  f.send(AppEventKind::Toggle);
  f.send(AppEventKind::Cancel);
  f.send(AppEventKind::Toggle);
  // Two failed reads, since the Cancel between them reads nothing, and one line. The good read
  // before them had ended the first stretch.
  EXPECT_EQ(f.count_logged("WARN", warn), 1);  // a new stretch: logged once again
  EXPECT_EQ(f.s.settings.api_key, "sk-new");
}

TEST(EventLoop, DrainKeepsOrderAndStopsAfterQuit) {
  auto [tx, rx] = make_channel<AppEvent>();
  Fixture f;
  // Posted events go into the same channel that is being drained, as opposed to the fixture's
  // list. The capture is written as tx = tx because C++17 does not let a lambda capture a
  // structured binding directly.
  f.fx.post = [&tx = tx](AppEvent e) { tx.send(std::move(e)); };
  // Put into calls so that its order against "focus" can be compared.
  f.fx.notify = [&f](const std::string& t, const std::string&, NotificationLevel) { f.calls.push_back("notify " + t); };
  tx.send(AppEvent::of(AppEventKind::About));
  tx.send(AppEvent::of(AppEventKind::AnotherInstance));
  // Drains until the channel is empty, including events posted by the handlers meanwhile. The
  // queue holds About and AnotherInstance; About adds OpenSettings at the end, so the notification
  // comes before the focus attempt.
  drain_events(f.s, f.fx, rx);
  // About's OpenSettings went behind the event already waiting.
  EXPECT_EQ(f.calls, (std::vector<std::string>{"notify Parlora est déjà actif", "focus"}));
  EXPECT_EQ(f.settings_started, std::vector<std::string>{"about"});

  f.calls.clear();
  tx.send(AppEvent::of(AppEventKind::Quit));
  tx.send(AppEvent::of(AppEventKind::AnotherInstance));
  drain_events(f.s, f.fx, rx);
  EXPECT_EQ(f.calls, (std::vector<std::string>{"indicator 0", "quit"}));
  EXPECT_TRUE(f.logged("INFO", "Arrêt de Parlora."));
  EXPECT_TRUE(rx.try_recv().has_value());  // the event after Quit was never handled
}

// Quitting drops the recording: the capture is not stopped for its audio, so there is nothing to
// send and no worker that could outlive the loop.
TEST(EventLoop, QuitDuringRecordingStartsNoTranscription) {
  Fixture f;
  f.send(AppEventKind::Toggle);
  f.send(AppEventKind::Quit);
  EXPECT_TRUE(f.workers.empty());
  EXPECT_FALSE(f.called("capture_stop"));
  EXPECT_TRUE(f.called("quit"));
}

TEST(RecordingTarget, OwnWindowsAndTaskbarAreNoTarget) {
  // Stands for the program's own process id, the second value in each row. A window that belongs
  // to it is no target, whatever its class.
  const uint32_t me = 100;
  struct Case {
    std::optional<ForegroundWindowFacts> w;
    std::optional<std::string> target;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {ForegroundWindowFacts{0, 200, "Notepad"}, std::nullopt},
      {ForegroundWindowFacts{0x1234, 200, "Notepad"}, std::string("4660")},
      {ForegroundWindowFacts{0x1234, me, "Notepad"}, std::nullopt},  // our settings window, menu...
      {ForegroundWindowFacts{0x1234, 200, "Shell_TrayWnd"}, std::nullopt},
      {ForegroundWindowFacts{0x1234, 200, "NotifyIconOverflowWindow"}, std::nullopt},
      {ForegroundWindowFacts{0x1234, 200, "Progman"}, std::nullopt},
      {ForegroundWindowFacts{0x1234, 200, "WorkerW"}, std::nullopt},
      {ForegroundWindowFacts{0x1234, 200, "shell_traywnd"}, std::string("4660")},
      {ForegroundWindowFacts{0xFFFFFFFFFFFFFFFFull, 200, "X"}, std::string("18446744073709551615")},
  };
  // The target is the window handle in decimal: 0x1234 becomes "4660", and the largest 64-bit
  // value is written unsigned, not as -1. A zero handle gives no target. Class names are compared
  // with case, so "shell_traywnd" is an ordinary window.
  for (const auto& c : cases) EXPECT_EQ(recording_target(c.w, me), c.target);
}

TEST(LogForms, DebugQuotedAndPreview) {
  EXPECT_EQ(debug_optional(std::nullopt), "None");
  EXPECT_EQ(debug_optional(std::string("131700")), "Some(\"131700\")");
  EXPECT_EQ(debug_quoted("a\\b\t\r\"é\x01"), "\"a\\\\b\\t\\r\\\"é\\u{1}\"");
  // These three bytes are the zero-width space U+200B. It is escaped although it is no control
  // character, since it would be invisible in the log.
  EXPECT_EQ(debug_quoted("\xE2\x80\x8B"), "\"\\u{200b}\"");

  std::string seventy, accented;
  // Both strings reach 70 characters, but "é" takes two bytes in UTF-8, so the second is 140 bytes
  // long. That tells a limit on characters from one on bytes, which could also cut a letter in
  // half.
  for (int i = 0; i < 70; ++i) seventy += char('a' + i % 26), accented += "é";
  EXPECT_EQ(notification_preview(seventy), seventy);
  // Exactly 70 characters pass unchanged; the 71st is dropped and "..." added, so a shortened
  // preview has 73 characters.
  EXPECT_EQ(notification_preview(seventy + "z"), seventy + "...");
  EXPECT_EQ(notification_preview(accented), accented);
  EXPECT_EQ(notification_preview(accented + "é"), accented + "...");
}

}  // namespace
