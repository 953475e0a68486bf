// The about tab's logic: the outcome lines of an update check, the check's start and its worker
// (one send, then the wake), and the log button's one INFO line.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/about_rows.h"

namespace {

// A successful check as seen from an installed 3.1.0. The newer flag is passed in, not worked out
// from the version text, so the caller must keep the two consistent.
UpdateCheckOutcome info(const char* version, bool newer, const char* changelog = "") {
  UpdateCheckOutcome o;
  o.ok = true;
  o.info.current_version = "3.1.0";
  o.info.version = version;
  o.info.changelog = changelog;
  o.info.is_newer = newer;
  return o;
}
// Only the text is set; ok and the version fields keep their defaults.
UpdateCheckOutcome error(const char* text) {
  UpdateCheckOutcome o;
  o.error = text;
  return o;
}

// The newer flag chooses the line. When it is false the line names the installed version, so a
// server offering 2.9.9 still yields v3.1.0. A changelog adds a second, smaller line, and an empty
// one adds nothing. The %s and ##id in it must come through unchanged, as plain text.
TEST(UpdateOutcome, Lines) {
  const ThemePalette p = theme_palette("dark");
  struct Line {
    std::string text;
    float size;
    bool strong;
    uint32_t color;
  };
  struct Case {
    const char* name;
    UpdateCheckOutcome outcome;
    std::vector<Line> want;
  } cases[] = {
      {"equal", info("3.1.0", false), {{"✓ Parlora est à jour (version v3.1.0)", ui::BODY_SIZE, true, p.success}}},
      {"lower", info("2.9.9", false), {{"✓ Parlora est à jour (version v3.1.0)", ui::BODY_SIZE, true, p.success}}},
      {"higher",
       info("3.2.0", true),
       {{"★ Nouvelle version disponible : v3.2.0 (actuelle : v3.1.0)", ui::BODY_SIZE, true, p.accent}}},
      {"higher with changelog",
       info("3.2.0", true, "Corrections %s ##id"),
       {{"★ Nouvelle version disponible : v3.2.0 (actuelle : v3.1.0)", ui::BODY_SIZE, true, p.accent},
        {"Corrections %s ##id", 11.5f, false, p.muted_text}}},
      {"error",
       error("Réponse serveur : HTTP 404 Not Found"),
       {{"⚠ Impossible de vérifier : Réponse serveur : HTTP 404 Not Found", ui::BODY_SIZE, false, p.error}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ui::Text> got = update_outcome_lines(c.outcome, p);
    // The sizes are compared first because the loop indexes both lists together.
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].text, c.want[i].text);
      EXPECT_EQ(got[i].size, c.want[i].size);
      EXPECT_EQ(got[i].strong, c.want[i].strong);
      EXPECT_EQ(got[i].color, c.want[i].color);
    }
  }
}

TEST(UpdateCheck, StartClearsTheOutcomeAndTheWorkerSendsOnceThenWakes) {
  std::vector<std::function<void()>> spawned;
  std::vector<std::string> events;
  SettingsSystem sys;
  // The worker body is stored, not run, so the test can look at the state between the start and
  // the worker's end.
  sys.services.spawn = [&](std::function<void()> body) { spawned.push_back(std::move(body)); };
  sys.services.check_update = [&] {
    events.push_back("check");
    return info("3.2.0", true, "x");
  };
  sys.window.wake = [&] { events.push_back("wake"); };
  SettingsApp app;
  app.sys = &sys;
  // A leftover result from an earlier check, which the start has to clear.
  app.update_check.result = error("old");

  start_update_check(app);
  EXPECT_TRUE(app.update_check.job.running());
  EXPECT_FALSE(app.update_check.result);
  ASSERT_TRUE(app.update_check.job.rx);
  ASSERT_EQ(spawned.size(), 1u);
  EXPECT_FALSE(app.update_check.job.rx->try_recv());  // nothing before the worker ran
  EXPECT_TRUE(events.empty());

  // Runs the worker on this thread, so its effects are complete when the call returns.
  spawned[0]();
  // The wake comes after the check, so a window that is woken finds an outcome to collect.
  EXPECT_EQ(events, (std::vector<std::string>{"check", "wake"}));
  std::optional<UpdateCheckOutcome> got = app.update_check.job.rx->try_recv();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->info.version, "3.2.0");
  EXPECT_FALSE(app.update_check.job.rx->try_recv());  // exactly one message
}

TEST(UpdateCheck, WorkerOutlivingTheWindowStillEnds) {
  // Declared outside the inner block because the worker body and the wake callback still use them
  // after the window is gone.
  std::vector<std::function<void()>> spawned;
  int wakes = 0;
  {
    SettingsSystem sys;
    sys.services.spawn = [&](std::function<void()> body) { spawned.push_back(std::move(body)); };
    sys.services.check_update = [] { return info("3.1.0", false); };
    sys.window.wake = [&] { ++wakes; };
    SettingsApp app;
    app.sys = &sys;
    start_update_check(app);
  }  // the window and its system are gone: the worker kept its own copies
  ASSERT_EQ(spawned.size(), 1u);
  // The receiving end no longer exists, yet the worker must finish normally and still call its
  // copy of wake once.
  spawned[0]();
  EXPECT_EQ(wakes, 1);
}

// The path is opened in both cases. If the file is missing, the log line has to be written between
// the existence check and the opening; if it exists, nothing is added to it.
TEST(AboutLog, InfoLineOnlyWhenTheFileIsMissing) {
  for (bool exists : {false, true}) {
    SCOPED_TRACE(exists ? "exists" : "missing");
    std::vector<std::string> events;
    SettingsSystem sys;
    sys.storage.log_file_path = [] { return std::string("C:\\data\\parlora\\parlora.log"); };
    sys.storage.file_exists = [&](const std::string& path) {
      events.push_back("exists? " + path);
      return exists;
    };
    sys.storage.write_log = [&](std::string_view level, std::string_view message) {
      events.push_back("log " + std::string(level) + " " + std::string(message));
    };
    sys.desktop.open_with_default_app = [&](const std::string& path) { events.push_back("open " + path); };
    open_log_file(sys);
    std::vector<std::string> want = {"exists? C:\\data\\parlora\\parlora.log"};
    if (!exists) want.push_back("log INFO Ouverture du journal depuis les paramètres.");
    want.push_back("open C:\\data\\parlora\\parlora.log");
    EXPECT_EQ(events, want);
  }
}

// The version is written out here, so a change of the built-in version must be repeated in this
// line.
TEST(About, TitleCarriesTheBuiltInVersion) {
  EXPECT_EQ(about_title(), "Parlora v3.1.0 — Dictée Vocale Souveraine");
}

}  // namespace
