// Mode decision and the probe of each mode, against fake pipe, window and instance operations.
#include "core/entry.h"
#include "core/cmdline.h"

#include <gtest/gtest.h>

namespace {

using Args = std::vector<std::string>;

TEST(Entry, ModeDecision) {
  struct Case {
    Args args;
    EntryMode mode;
  };
  const Case cases[] = {
      {{"Parlora.exe"}, EntryMode::Tray},
      {{"Parlora.exe", "--toggle"}, EntryMode::Toggle},
      {{"Parlora.exe", "--settings", "--toggle"}, EntryMode::Toggle},
      {{"Parlora.exe", "--dialog", "--toggle"}, EntryMode::Toggle},
      {{"--toggle"}, EntryMode::Toggle},  // the program path counts too
      {{"Parlora.exe", "x", "y", "--toggle"}, EntryMode::Toggle},
      {{"Parlora.exe", "--Toggle"}, EntryMode::Tray},
      {{"Parlora.exe", "--settings"}, EntryMode::Settings},
      {{"Parlora.exe", "--dialog", "key"}, EntryMode::Settings},
      {{"Parlora.exe", "--Settings"}, EntryMode::Tray},
      {{"Parlora.exe", "-settings"}, EntryMode::Tray},
      {{"Parlora.exe", "key", "--settings"}, EntryMode::Tray},
      {{"Parlora.exe", "--settings "}, EntryMode::Tray},
      {{}, EntryMode::Tray},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide_mode(c.args), c.mode) << testing::PrintToString(c.args);
  }
  EXPECT_EQ(settings_tab_argument({"p", "--dialog", "history"}), "history");
  EXPECT_EQ(settings_tab_argument({"p", "--dialog"}), std::nullopt);
}

// Records what the entry did; `running` says whether a tray instance answers the pipe,
// `window_open` whether a settings window exists, `held` whether the instance mutex is taken.
struct World {
  bool running = false, window_open = false, held = false;
  std::vector<std::string> sent, printed, events;
  std::optional<std::optional<std::string>> settings_tab;
  std::optional<bool> tray_pending;

  EntryOps ops() {
    EntryOps o;
    o.send_pipe_command = [this](const std::string& c) {
      sent.push_back(c);
      return running;
    };
    o.focus_settings_window = [this] {
      events.push_back("focus");
      return window_open;
    };
    o.acquire_instance = [this] {
      events.push_back("acquire");
      return !held;
    };
    o.print_line = [this](const std::string& l) { printed.push_back(l); };
    o.run_settings_window = [this](const std::optional<std::string>& t) { settings_tab = t; };
    o.run_tray = [this](bool p) { tray_pending = p; };
    return o;
  }
  int run(const Args& a) { return run_entry(a, ops()); }
};

TEST(Entry, ToggleMode) {
  World w;
  w.running = true;
  EXPECT_EQ(w.run({"p", "--toggle"}), 0);
  EXPECT_EQ(w.sent, Args{"toggle"});
  EXPECT_EQ(w.printed, Args{LINE_TOGGLE_SENT});
  EXPECT_FALSE(w.tray_pending);

  // No instance: become the tray instance with a pending Toggle, without "already_running".
  World alone;
  EXPECT_EQ(alone.run({"p", "--settings", "--toggle"}), 0);
  EXPECT_EQ(alone.sent, Args{"toggle"});
  EXPECT_TRUE(alone.printed.empty());
  EXPECT_EQ(alone.tray_pending, true);
  EXPECT_FALSE(alone.settings_tab);
}

TEST(Entry, TrayMode) {
  World w;
  w.running = true;
  EXPECT_EQ(w.run({"p", "anything"}), 0);
  EXPECT_EQ(w.sent, Args{"already_running"});
  EXPECT_EQ(w.printed, Args{LINE_ALREADY_RUNNING});
  EXPECT_FALSE(w.tray_pending);

  World alone;
  EXPECT_EQ(alone.run({"p"}), 0);
  EXPECT_EQ(alone.tray_pending, false);
  EXPECT_EQ(alone.events, Args{"acquire"});
}

TEST(Entry, InstanceStartingElsewhere) {
  // The probe failed but another process holds the instance mutex: hand it the command once
  // more, and end quietly when that fails too. Never a second tray instance.
  for (bool toggle : {false, true}) {
    World w;
    w.held = true;
    EXPECT_EQ(w.run(toggle ? Args{"p", "--toggle"} : Args{"p"}), 0);
    const std::string command = toggle ? "toggle" : "already_running";
    EXPECT_EQ(w.sent, (Args{command, command}));
    EXPECT_TRUE(w.printed.empty());
    EXPECT_FALSE(w.tray_pending);
  }
  World late;
  late.held = true;
  EntryOps o = late.ops();
  int calls = 0;
  o.send_pipe_command = [&](const std::string&) { return ++calls == 2; };  // answers the second time
  run_entry({"p", "--toggle"}, o);
  EXPECT_EQ(late.printed, Args{LINE_TOGGLE_SENT});
  EXPECT_FALSE(late.tray_pending);
}

TEST(Entry, SettingsMode) {
  struct Case {
    Args args;
    bool running, window_open;
    Args sent;
    Args printed;
    std::optional<std::optional<std::string>> window_tab;  // run_settings_window's argument
  };
  const std::optional<std::string> none;
  const Case cases[] = {
      // An open window comes to the front, even with no tray instance.
      {{"p", "--settings"}, false, true, {}, {LINE_SETTINGS_FOCUSED}, std::nullopt},
      {{"p", "--dialog", "key"}, true, true, {}, {LINE_SETTINGS_FOCUSED}, std::nullopt},
      // "--settings key" with an instance: "settings" is sent, the tab is not forwarded.
      {{"p", "--settings", "key"}, true, false, {"settings"}, {LINE_SETTINGS_SENT}, std::nullopt},
      {{"p", "--settings", "key"}, false, false, {"settings"}, {}, std::optional<std::string>("key")},
      {{"p", "--settings"}, false, false, {"settings"}, {}, none},
      // "--dialog" never uses the pipe.
      {{"p", "--dialog", "key"}, true, false, {}, {}, std::optional<std::string>("key")},
      {{"p", "--dialog"}, true, false, {}, {}, none},
  };
  for (const auto& c : cases) {
    World w;
    w.running = c.running;
    w.window_open = c.window_open;
    EXPECT_EQ(w.run(c.args), 0);
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(w.sent, c.sent);
    EXPECT_EQ(w.printed, c.printed);
    EXPECT_EQ(w.settings_tab, c.window_tab);
    EXPECT_FALSE(w.tray_pending);  // never a tray instance
  }
}

TEST(Entry, CommandLineQuoting) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"history", "history"},
      {"", "\"\""},
      {"C:\\Program Files\\Parlora.exe", "\"C:\\Program Files\\Parlora.exe\""},
      {"a\"b", "\"a\\\"b\""},
      {"dir with\\", "\"dir with\\\\\""},
      {"x\\\\\"y", "\"x\\\\\\\\\\\"y\""},
      {"C:\\plain\\path.exe", "C:\\plain\\path.exe"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_windows_arg(c.in), c.out) << c.in;
}

}  // namespace
