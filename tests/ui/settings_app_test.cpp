// The window's start, its one save and the two workers it starts, against the fake outside world.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "ui/driver.h"
#include "ui/settings_fixture.h"
#include "ui/save.h"
#include "ui/settings_app.h"
#include "ui/workers.h"

namespace {

using uitest::Driver;
using uitest::FakeSystem;

const std::string RUN_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

TEST(TabFromArgument, ExactCaseSensitiveWords) {
  const struct {
    std::optional<std::string> arg;
    SettingsTab tab;
  } cases[] = {
      {"key", SettingsTab::ApiKey},        {"apikey", SettingsTab::ApiKey},      {"hotkey", SettingsTab::Hotkey},
      {"shortcut", SettingsTab::Hotkey},   {"history", SettingsTab::History},    {"historique", SettingsTab::History},
      {"about", SettingsTab::About},       {std::nullopt, SettingsTab::General}, {"", SettingsTab::General},
      {"general", SettingsTab::General},   {"settings", SettingsTab::General},   {"Historique", SettingsTab::General},
      {"keys", SettingsTab::General},      {"KEY", SettingsTab::General},        {" about", SettingsTab::General},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tab_from_argument(c.arg), c.tab) << (c.arg ? *c.arg : "(none)");
  }
}

struct StartFixture : ::testing::Test {
  Driver driver;  // the ImGui context that apply_theme_visuals styles
  FakeSystem fake;
};

TEST_F(StartFixture, AutostartComesFromTheRegistryNotTheFile) {
  for (const auto& [file_says, query_exit, reg_starts, shown] :
       {std::tuple{false, 0, true, true}, std::tuple{true, 1, true, false}, std::tuple{true, 0, false, false},
        std::tuple{true, 5, true, false}}) {
    fake.stored.autostart = file_says;
    fake.reg_query_exit = query_exit;
    fake.reg_starts = reg_starts;
    fake.reg_calls.clear();
    SettingsApp app = create_settings_app(fake.sys, SettingsTab::General);
    EXPECT_EQ(app.config.autostart, shown) << file_says << " " << query_exit << " " << reg_starts;
    ASSERT_EQ(fake.reg_calls.size(), 1u);
    EXPECT_EQ(fake.reg_calls[0], (std::vector<std::string>{"query", RUN_KEY, "/v", "Parlora"}));
    EXPECT_TRUE(fake.writes.empty());  // opening never writes
  }
  EXPECT_NE(std::find(fake.events.begin(), fake.events.end(), "reg query " + RUN_KEY + " /v Parlora (captured)"),
            fake.events.end());
}

TEST_F(StartFixture, StartStateAndWorkers) {
  fake.stored.audio_device = "  Micro USB  ";
  fake.stored.theme = "Light";
  fake.history_file = {{"2024-05-01 10:00:00", "bonjour"}};
  SettingsApp app = create_settings_app(fake.sys, SettingsTab::History);
  EXPECT_EQ(app.tab, SettingsTab::History);
  EXPECT_EQ(app.model_list.ids, std::vector<std::string>{"whisper-large-v3"});
  EXPECT_EQ(app.device_list.names, std::vector<std::string>{"  Micro USB  "});  // untrimmed
  EXPECT_EQ(app.history_view.entries, fake.history_file);
  EXPECT_EQ(app.applied_theme, std::optional<std::string>("Light"));
  EXPECT_FALSE(app.icons);
  EXPECT_FALSE(app.model_list.status);  // no key: no model list
  EXPECT_FALSE(app.model_list.job.rx);
  EXPECT_FALSE(app.model_list.job.running());
  EXPECT_EQ(fake.capture_listener_starts, 1);
  EXPECT_EQ(fake.capture_armed, app.hotkey_capture.armed);
  EXPECT_FALSE(app.hotkey_capture.armed->load());
  // The device listing is the one worker started; its answer replaces the list.
  ASSERT_TRUE(app.device_list.job.rx);
  ASSERT_EQ(fake.spawned.size(), 1u);
  fake.devices_answer = {"Micro A", "Micro B"};
  fake.run_workers();
  EXPECT_EQ(fake.wakes, 1);
  auto got = app.device_list.job.rx->try_recv();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, fake.devices_answer);
  // The capture listener's sending end reaches the window's receiving end.
  fake.capture_tx.send("<ctrl>+d");
  EXPECT_EQ(app.hotkey_capture.rx.try_recv(), std::optional<std::string>("<ctrl>+d"));
}

TEST_F(StartFixture, BlankDeviceGivesAnEmptyList) {
  fake.stored.audio_device = " \t ";
  SettingsApp app = create_settings_app(fake.sys, SettingsTab::General);
  EXPECT_TRUE(app.device_list.names.empty());
}

TEST_F(StartFixture, AKeyStartsAModelListAtOpening) {
  fake.stored.api_key = "  sk-abc  ";
  fake.stored.api_url = "https://api.example.test/v1";
  SettingsApp app = create_settings_app(fake.sys, SettingsTab::General);
  EXPECT_TRUE(app.model_list.job.running());
  EXPECT_EQ(app.model_list.status, std::optional<std::string>("Interrogation de l'API Velis (Norvane)..."));
  ASSERT_TRUE(app.model_list.job.rx);
  fake.models_answer = {true, {"whisper-1", "gpt-4o-transcribe"}, ""};
  fake.run_workers();
  ASSERT_EQ(fake.model_requests.size(), 1u);
  EXPECT_EQ(fake.model_requests[0].first, "sk-abc");  // trimmed
  EXPECT_EQ(fake.model_requests[0].second, "https://api.example.test/v1");
  auto got = app.model_list.job.rx->try_recv();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->models, fake.models_answer.models);
}

TEST_F(StartFixture, RefreshModelsWithoutKeyExplainsAndStartsNothing) {
  fake.stored.api_key = "\u00a0 ";
  SettingsApp app = create_settings_app(fake.sys, SettingsTab::General);
  fake.run_workers();
  refresh_models(app);
  EXPECT_EQ(app.model_list.status, std::optional<std::string>("Renseignez d'abord votre clé API pour charger la liste."));
  EXPECT_FALSE(app.model_list.job.running());
  EXPECT_FALSE(app.model_list.job.rx);
  EXPECT_TRUE(fake.spawned.empty());
}

TEST_F(StartFixture, OnlyTheNewestFetchDelivers) {
  fake.stored.api_key = "sk";
  SettingsApp app = create_settings_app(fake.sys, SettingsTab::General);
  refresh_models(app);  // replaces the opening's receiving end
  fake.models_answer = {false, {}, "Clé refusée"};
  EXPECT_EQ(fake.run_workers(), 3u);  // devices + two fetches; the first fetch's send fails quietly
  auto got = app.model_list.job.rx->try_recv();
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->ok);
  EXPECT_FALSE(app.model_list.job.rx->try_recv());
}

// ---- save_config ----------------------------------------------------------------------------

struct SaveFixture : StartFixture {
  SettingsApp app;
  void SetUp() override {
    app = create_settings_app(fake.sys, SettingsTab::General);
    fake.run_workers();
    fake.events.clear();
    fake.reg_calls.clear();
  }
};

TEST_F(SaveFixture, AutostartOnAddsTheQuotedPathThenWritesAndReloads) {
  app.config.autostart = true;
  app.config.hotkey = "<ctrl>+<shift>+d";
  app.dirty = true;
  save_config(app);
  const std::string exe = "\"C:\\Users\\Jean Dupont\\AppData\\Local\\Programs\\Parlora\\Parlora.exe\"";
  EXPECT_EQ(fake.events, (std::vector<std::string>{"reg add " + RUN_KEY + " /v Parlora /t REG_SZ /d " + exe + " /f",
                                                    "mkdir", "write", "pipe reload"}));
  ASSERT_EQ(fake.reg_calls.size(), 1u);
  EXPECT_EQ(fake.reg_calls[0][7], exe);  // one argument, spaces and quotes included
  ASSERT_EQ(fake.writes.size(), 1u);
  EXPECT_EQ(fake.writes[0], app.config);
  EXPECT_FALSE(app.dirty);
  EXPECT_EQ(app.status, std::optional<std::string>("Modifications enregistrées et activées !"));
}

TEST_F(SaveFixture, AutostartOffDeletesAndFailuresOfRegAreSilent) {
  app.config.autostart = false;
  fake.reg_starts = false;
  fake.pipe_answers = false;  // no tray instance
  save_config(app);
  EXPECT_EQ(fake.events,
            (std::vector<std::string>{"reg delete " + RUN_KEY + " /v Parlora /f", "mkdir", "write", "pipe reload"}));
  EXPECT_EQ(app.status, std::optional<std::string>("Modifications enregistrées et activées !"));
}

TEST_F(SaveFixture, NoExecutablePathSkipsTheRegistry) {
  fake.exe = std::nullopt;
  save_config(app);
  EXPECT_EQ(fake.events, (std::vector<std::string>{"mkdir", "write", "pipe reload"}));
}

TEST_F(SaveFixture, FolderOrFileFailureKeepsDirtyAndSendsNoReload) {
  for (int which = 0; which < 2; ++which) {
    fake.events.clear();
    fake.data_dir_error = which == 0 ? std::optional<std::string>("Accès refusé. (os error 5)") : std::nullopt;
    fake.write_error = which == 1 ? std::optional<std::string>("Disque plein. (os error 112)") : std::nullopt;
    app.dirty = true;
    EXPECT_FALSE(save_config_ok(app));
    EXPECT_TRUE(app.dirty);
    EXPECT_EQ(app.status, std::optional<std::string>(which == 0 ? "Erreur : Accès refusé. (os error 5)"
                                                                 : "Erreur : Disque plein. (os error 112)"));
    EXPECT_EQ(std::count(fake.events.begin(), fake.events.end(), "pipe reload"), 0);
    EXPECT_EQ(fake.events.front().rfind("reg delete", 0), 0u);  // the Run value changed anyway
  }
}

TEST_F(SaveFixture, ReportHelperKeepsTheSavesError) {
  save_config_then_report(app, "Raccourci <ctrl>+d capturé et activé !");
  EXPECT_EQ(app.status, std::optional<std::string>("Raccourci <ctrl>+d capturé et activé !"));
  fake.write_error = "Accès refusé. (os error 5)";
  save_config_then_report(app, "Raccourci <ctrl>+e capturé et activé !");
  EXPECT_EQ(app.status, std::optional<std::string>("Erreur : Accès refusé. (os error 5)"));
}

TEST_F(SaveFixture, TwoSavesRewriteAndReloadTwice) {
  save_config(app);
  save_config(app);
  EXPECT_EQ(fake.writes.size(), 2u);
  EXPECT_EQ(fake.pipe_commands, (std::vector<std::string>{"reload", "reload"}));
}

// ---- config.json that cannot be read ---------------------------------------------------------

// What the user stored, the file then held open by another program past the retry.
Config users_settings() {
  Config c;
  c.api_key = "vls-secret";
  c.model = "whisper-large-v3-turbo";
  c.hotkey = "f8";
  c.custom_prompt = "Norvane, Pronote";
  c.theme = "light";
  c.language = "en";
  c.max_recording_secs = 600;
  return c;
}
const std::string HELD = "Le processus ne peut pas accéder au fichier car ce fichier est utilisé par un autre "
                         "processus. (os error 32)";

TEST_F(StartFixture, AnUnreadableFileOpensOnTheDefaultsWithAnErrorAndWritesNothing) {
  fake.stored = users_settings();
  fake.config_unreadable = HELD;
  fake.reg_query_exit = 0;  // the Run value exists
  SettingsApp app = create_settings_app(fake.sys, SettingsTab::General);
  Config shown = default_config();
  shown.autostart = true;  // the registry's, as always
  EXPECT_EQ(app.config, shown);
  EXPECT_EQ(app.status, std::optional<std::string>(CONFIG_UNREAD_STATUS + HELD));
  EXPECT_EQ(app.status->rfind("Erreur : ", 0), 0u);
  EXPECT_FALSE(app.dirty);
  EXPECT_EQ(fake.config_loads, 1) << "one read (with its retry), not one per use";
  EXPECT_TRUE(fake.writes.empty());
  EXPECT_TRUE(fake.model_requests.empty());

  // Readable: no status, the stored record.
  fake.config_unreadable.reset();
  SettingsApp readable = create_settings_app(fake.sys, SettingsTab::General);
  EXPECT_FALSE(readable.status);
  EXPECT_EQ(readable.config.hotkey, "f8");
}

TEST_F(StartFixture, ASaveWhileTheFileStaysUnreadableSavesNothing) {
  fake.stored = users_settings();
  fake.config_unreadable = HELD;
  SettingsApp app = create_settings_app(fake.sys, SettingsTab::General);
  fake.events.clear();
  app.config.sound_feedback = false;  // a toggle's change, then its save
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_FALSE(save_config_ok(app));
    EXPECT_EQ(fake.events, std::vector<std::string>{"load_config"}) << "no registry, no file, no reload";
    EXPECT_EQ(app.status, std::optional<std::string>(CONFIG_STILL_UNREAD_STATUS + HELD));
    EXPECT_TRUE(app.dirty);
    EXPECT_EQ(fake.stored, users_settings());
    fake.events.clear();
  }
  // The report helpers keep that error too.
  save_config_then_report(app, "Raccourci appliqué : f9");
  EXPECT_EQ(app.status, std::optional<std::string>(CONFIG_STILL_UNREAD_STATUS + HELD));
}

// Once the file reads again, the save stores what it holds with only the user's own changes on
// top: nothing stored is replaced by a value the user did not see or choose.
TEST_F(StartFixture, TheFirstSaveThatReadsTheFileKeepsItAndAddsOnlyTheUsersChanges) {
  struct Case {
    const char* name;
    void (*edit)(Config&);
    void (*expect)(Config&);  // applied to the stored record
  };
  const Case cases[] = {
      {"no change (Ctrl+S)", [](Config&) {}, [](Config&) {}},
      {"sound off", [](Config& c) { c.sound_feedback = false; }, [](Config& c) { c.sound_feedback = false; }},
      {"recommended hotkey", [](Config& c) { c.hotkey = "<ctrl>+<"; }, [](Config& c) { c.hotkey = "<ctrl>+<"; }},
      {"typed key and theme", [](Config& c) { c.api_key = "vls-neuve"; c.theme = "dark"; },
       [](Config& c) { c.api_key = "vls-neuve"; }},  // "dark" is what the user saw: the stored light stays
      // The shown French is selected already: no click changes it, so the stored English stays.
      {"language left as shown", [](Config& c) { c.language = "fr"; }, [](Config&) {}},
      {"autostart turned on", [](Config& c) { c.autostart = true; }, [](Config& c) { c.autostart = true; }},
      {"120 s", [](Config& c) { c.max_recording_secs = 120; }, [](Config& c) { c.max_recording_secs = 120; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.stored = users_settings();
    fake.stored.autostart = true;  // the file's; the registry says off
    fake.config_unreadable = HELD;
    fake.writes.clear();
    SettingsApp app = create_settings_app(fake.sys, SettingsTab::General);
    c.edit(app.config);
    fake.config_unreadable.reset();
    fake.reg_calls.clear();
    ASSERT_TRUE(save_config_ok(app));
    Config want = users_settings();
    want.autostart = false;  // what the window showed: the registry's state
    c.expect(want);
    ASSERT_EQ(fake.writes.size(), 1u);
    EXPECT_EQ(config_to_json(fake.writes[0]), config_to_json(want));
    EXPECT_EQ(config_to_json(app.config), config_to_json(want)) << "the window now shows what is stored";
    EXPECT_EQ(fake.reg_calls.at(0).at(0), want.autostart ? "add" : "delete");
    EXPECT_EQ(app.status, std::optional<std::string>("Modifications enregistrées et activées !"));
    // From now on the file has been read: saves write the working copy as it is.
    app.config.model = "autre";
    fake.config_unreadable = HELD;
    ASSERT_TRUE(save_config_ok(app));
    EXPECT_EQ(fake.writes.back().model, "autre");
  }
}

// The same through the window: a click on a choice while the file is held, then again once free.
struct UnreadWindow : uitest::SettingsFixture {};

TEST_F(UnreadWindow, AChoiceClickedBeforeTheFileIsReadReplacesNothing) {
  fake.stored = users_settings();
  fake.stored.theme = "dark";
  fake.config_unreadable = HELD;
  open();
  fake.run_workers();
  frame();
  ASSERT_EQ(app().status, std::optional<std::string>(CONFIG_UNREAD_STATUS + HELD));
  ASSERT_TRUE(click("Mode clair"));
  EXPECT_TRUE(fake.writes.empty());
  EXPECT_EQ(fake.stored.hotkey, "f8");
  frame();
  EXPECT_NE(find("● Modifications non enregistrées (Ctrl+S)"), nullptr);
  fake.config_unreadable.reset();
  app().dirty = false;
  ASSERT_TRUE(click("Mode sombre"));  // back to what was shown: no change of the user's
  ASSERT_TRUE(click("Mode clair"));
  ASSERT_GE(fake.writes.size(), 1u);
  Config want = users_settings();
  want.theme = "light";
  EXPECT_EQ(config_to_json(fake.writes.back()), config_to_json(want));
}

}  // namespace
