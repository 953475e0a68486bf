// Pipe-command dispatcher, start-up notice and settings-process runner.
#include "core/dispatcher.h"
#include "core/config.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Time is passed in as an argument, so the table tests exact millisecond boundaries without
// waiting.
TEST(Dispatcher, ToggleDebounce) {
  const Clock::time_point t0{};  // the dispatcher's start
  struct Case {
    std::vector<std::chrono::milliseconds> at;
    int accepted;
  };
  // The gap is measured from the last accepted toggle, and a dropped one does not extend it. In
  // the last row 1300 is dropped, yet 1600 passes because it is 600 ms after 1000, although only
  // 300 ms after the dropped one. A gap of exactly 400 ms is enough.
  const Case cases[] = {
      {{100ms}, 1},                 // the first is accepted at once after the start
      {{1000ms, 1100ms}, 1},        // 100 ms apart: one
      {{1000ms, 1500ms}, 2},        // 500 ms apart: two
      {{1000ms, 1399ms, 1400ms}, 2},  // 400 ms counts from the last accepted one
      {{1000ms, 1300ms, 1600ms}, 1 + 1},
  };
  for (const auto& c : cases) {
    // The debounce remembers the last accepted time, so each row needs a fresh one.
    ToggleDebounce d(t0);
    int n = 0;
    for (auto ms : c.at)
      if (dispatch_pipe_command("toggle", d, t0 + ms)) ++n;
    EXPECT_EQ(n, c.accepted);
  }
}

TEST(Dispatcher, CommandWords) {
  ToggleDebounce d(Clock::time_point{});
  // The pipe command carries no tab name, so the settings window opens on "general".
  auto settings = dispatch_pipe_command("settings", d, {});
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->kind, AppEventKind::OpenSettings);
  EXPECT_EQ(settings->tab, "general");
  EXPECT_EQ(dispatch_pipe_command("reload", d, {})->kind, AppEventKind::Reload);
  EXPECT_EQ(dispatch_pipe_command("already_running", d, {})->kind, AppEventKind::AnotherInstance);
  // Words must match exactly: another case, a trailing newline or an added argument gives no
  // event.
  for (const char* other : {"Toggle", "toggle\n", "", "quit", "settings key"})
    EXPECT_FALSE(dispatch_pipe_command(other, d, {})) << other;
}

// The hook is a plain function pointer and cannot capture, so the count lives in a global. It is
// atomic because the dispatcher thread increments it while the test owns it.
std::atomic<int> g_wakes{0};
void count_wake(uint32_t) { ++g_wakes; }

// What the pipe server's thread runs for each word it forwards: the event is posted and the
// loop woken; the debounce counts from when the handler was made, on the injected clock.
TEST(Dispatcher, HandlerPostsAndWakes) {
  auto [etx, erx] = make_channel<AppEvent>();
  Clock::time_point fake{};
  g_wakes = 0;
  set_wake_hook(&count_wake);
  auto dispatch = pipe_command_dispatcher(EventSender{etx, 7}, [&] { return fake; });
  fake += 100ms;
  dispatch("toggle");  // 100 ms after the start: accepted
  dispatch("toggle");  // same instant: dropped
  dispatch("bogus");
  dispatch("reload");
  fake += 399ms;
  dispatch("toggle");  // within 400 ms of the accepted one
  fake += 1ms;
  dispatch("toggle");
  set_wake_hook(nullptr);
  std::vector<AppEventKind> kinds;
  while (auto e = erx.try_recv()) kinds.push_back(e->kind);
  EXPECT_EQ(kinds, (std::vector<AppEventKind>{AppEventKind::Toggle, AppEventKind::Reload, AppEventKind::Toggle}));
  EXPECT_EQ(g_wakes.load(), 3);
}

TEST(StartupNotice, KeyOrGreeting) {
  struct Case {
    bool has_key, show;
    const char* title;  // nullptr: nothing shown
    NotificationLevel level;
    bool opens_key_tab;
  };
  // A missing key is announced even when notifications are turned off, as the second row shows.
  // The show flag only silences the low-priority greeting.
  const Case cases[] = {
      {false, true, "Clé Velis requise", NotificationLevel::Normal, true},
      {false, false, "Clé Velis requise", NotificationLevel::Normal, true},
      {true, true, "Parlora activé", NotificationLevel::Low, false},
      {true, false, nullptr, NotificationLevel::Low, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> order;
    std::vector<std::string> bodies;
    std::vector<AppEvent> posted;
    NotificationLevel level{};
    StartupNoticeOps ops;
    // Records the requested delay instead of waiting, so the pause can be checked as one more step
    // in the order.
    ops.sleep = [&](std::chrono::milliseconds d) { order.push_back("sleep " + std::to_string(d.count())); };
    ops.notify = [&](const std::string& t, const std::string& b, NotificationLevel l) {
      order.push_back("notify " + t);
      bodies.push_back(b);
      level = l;
    };
    ops.post = [&](AppEvent e) { posted.push_back(std::move(e)); };
    ops.start_update_notice = [&] { order.push_back("update"); };
    run_startup_notice("f8", c.has_key, c.show, ops);

    // The 400 ms pause must come before anything is shown, and the update notice must come last.
    std::vector<std::string> want{"sleep 400"};
    if (c.title) want.push_back(std::string("notify ") + c.title);
    want.push_back("update");  // in every case
    EXPECT_EQ(order, want);
    if (c.title) EXPECT_EQ(level, c.level);
    if (c.title && c.has_key) EXPECT_EQ(bodies[0], "L'application est prête dans la barre des tâches.\nRaccourci : [f8]");
    if (c.title && !c.has_key)
      EXPECT_EQ(bodies[0], "Bienvenue ! Veuillez renseigner votre clé API Velis Norvane pour commencer.");
    // Stops the test on a wrong count, so posted[0] below is read only when it exists.
    ASSERT_EQ(posted.size(), c.opens_key_tab ? 1u : 0u);
    if (c.opens_key_tab) {
      EXPECT_EQ(posted[0].kind, AppEventKind::OpenSettings);
      EXPECT_EQ(posted[0].tab, "key");
    }
  }
  // The key's normal form decides, as for the transcription: "API=" alone asks for the key.
  const std::pair<const char*, bool> keys[] = {
      {" \t", false}, {"", false}, {"API=", false}, {" api=  ", false}, {"API= \u00a0", false},
      {" k ", true}, {"API=k", true}, {"API", true}, {"Api=", true},
  };
  // "API" without the equals sign is not a prefix and counts as a key, and so does the mixed-case
  // "Api=".
  for (const auto& [key, present] : keys) EXPECT_EQ(api_key_present(key), present) << key;
}

TEST(StartupNotice, HotkeyListenerReport) {
  for (bool set : {true, false}) {
    std::vector<std::pair<std::string, std::string>> logs;
    std::vector<std::pair<std::string, NotificationLevel>> notes;
    // Both outputs are captured in lists, so the test can also prove that nothing was shown to the
    // user.
    report_hotkey_listener(
        set, "f8", "hold", [&](std::string_view l, std::string_view m) { logs.emplace_back(l, m); },
        [&](const std::string& t, const std::string&, NotificationLevel l) { notes.emplace_back(t, l); });
    ASSERT_EQ(logs.size(), 1u);
    if (set) {
      EXPECT_EQ(logs[0], std::make_pair(std::string("INFO"), std::string("Écouteur global initialisé sur : f8 (mode: hold)")));
      EXPECT_TRUE(notes.empty());
    } else {
      // Never the "initialised" line when there is no hotkey.
      EXPECT_EQ(logs[0].first, "ERROR");
      EXPECT_EQ(logs[0].second.rfind("[hotkey] ", 0), 0u);
      // Without a hotkey the user must be told through a critical notification, not only through
      // the log.
      ASSERT_EQ(notes.size(), 1u);
      EXPECT_EQ(notes[0].second, NotificationLevel::Critical);
    }
  }
}

TEST(SettingsRunner, ClearsFlagThenReloads) {
  auto [tx, rx] = make_channel<AppEvent>();
  // Starts as true, standing for a settings window already marked as open before the runner is
  // called.
  auto flag = std::make_shared<std::atomic<bool>>(true);
  bool flag_during_child = false;
  // The lambda replaces the child process and samples the flag midway, proving that it is not
  // cleared before the child ends.
  run_settings_process(EventSender{tx, 1}, flag, [&] { flag_during_child = flag->load(); });
  EXPECT_TRUE(flag_during_child);  // held while the child runs
  EXPECT_FALSE(flag->load());
  auto e = rx.try_recv();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, AppEventKind::Reload);
  // Exactly one reload is posted per run, so the queue must now be empty.
  EXPECT_FALSE(rx.try_recv());
}

}  // namespace
