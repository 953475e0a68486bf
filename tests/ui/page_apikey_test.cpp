// The API-key tab in the whole window (create_settings_app, settings_update): the connection
// test from the click to its box and the model list refresh, and the key as an unsaved edit.
#include <gtest/gtest.h>

#include "settings_fixture.h"

namespace {

using uitest::Mods;
using uitest::SettingsFixture;

struct ApiKeyWindow : SettingsFixture {
  void SetUp() override {
    open(SettingsTab::ApiKey);
    fake.run_workers();
    frame();
    fake.model_requests.clear();
  }
};

TEST_F(ApiKeyWindow, TestFromClickToBoxThenTheModelListFills) {
  struct Case {
    ModelListOutcome answer;
    const char* box;
  };
  const Case cases[] = {
      {{true, {"whisper-large-v3-turbo", "whisper-large-v3", "llama-3"}, ""},
       "✓ Connexion réussie ! Modèle Whisper (whisper-large-v3-turbo) actif (3 modèles disponibles au total)."},
      {{false, {}, "Clé API invalide ou refusée (Erreur 401)."}, "⚠ Clé API invalide ou refusée (Erreur 401)."},
      {{false, {}, "Impossible de joindre l'API : connexion refusée"}, "⚠ Impossible de joindre l'API : connexion refusée"},
  };
  for (const Case& c : cases) {
    app().model_list.ids = {"whisper-large-v3"};
    app().config.api_key = "vls-typed";  // unsaved edit
    fake.models_answer = c.answer;
    fake.model_requests.clear();
    fake.repaints.clear();
    const int wakes = fake.wakes;
    ASSERT_TRUE(click("Tester la connexion à l'API Velis"));
    ASSERT_EQ(fake.spawned.size(), 1u);
    frame();
    frame();
    EXPECT_TRUE(fake.repaints.empty()) << "nothing repaints while the test waits";
    EXPECT_NE(find("Test de connexion en cours..."), nullptr);

    fake.spawned.front()();  // the worker: list_models, one send, a wake
    fake.spawned.erase(fake.spawned.begin());
    EXPECT_EQ(fake.wakes, wakes + 1);
    frame();  // the frame the wake asks for
    frame();
    EXPECT_NE(find(c.box), nullptr) << c.box;
    EXPECT_FALSE(app().connection_test.job.running());
    EXPECT_NE(find("Tester la connexion à l'API Velis"), nullptr);
    // One id in the combo: a model-list request follows, whatever the outcome.
    EXPECT_TRUE(app().model_list.job.running());
    fake.run_workers();
    frame();
    EXPECT_EQ(fake.model_requests.size(), 2u);
    EXPECT_EQ(fake.model_requests[0].first, "vls-typed");
    if (c.answer.ok)
      EXPECT_EQ(app().model_list.ids, (std::vector<std::string>{"whisper-large-v3", "whisper-large-v3-turbo", "llama-3"}));
    else
      EXPECT_EQ(app().model_list.ids, std::vector<std::string>{"whisper-large-v3"});
  }
}

TEST_F(ApiKeyWindow, EditingTheKeyMarksUnsavedAndCtrlSSavesIt) {
  ASSERT_TRUE(click("api_key"));
  type("vls-neuf");
  frame();
  EXPECT_EQ(app().config.api_key, "vls-neuf");
  EXPECT_TRUE(app().dirty);
  EXPECT_NE(find("● Modifications non enregistrées (Ctrl+S)"), nullptr);
  EXPECT_TRUE(fake.writes.empty());
  press_key('S', Mods{true});
  ASSERT_EQ(fake.writes.size(), 1u);
  EXPECT_EQ(fake.writes[0].api_key, "vls-neuf");
  EXPECT_FALSE(app().dirty);
}

// Escape leaves a text field with what was typed: the text stays, still unsaved (nothing saved,
// the status bar still says so), and further typing no longer reaches the field.
TEST_F(ApiKeyWindow, EscapeLeavesEveryTextFieldWithTheTypedText) {
  struct Case {
    const char* field;
    SettingsTab tab;
    std::string& (*value)(SettingsApp&);
    bool marks_unsaved;
  };
  const Case cases[] = {
      {"api_key", SettingsTab::ApiKey, [](SettingsApp& a) -> std::string& { return a.config.api_key; }, true},
      {"custom_prompt", SettingsTab::General, [](SettingsApp& a) -> std::string& { return a.config.custom_prompt; },
       true},
      {"manual_model_id", SettingsTab::General, [](SettingsApp& a) -> std::string& { return a.config.model; }, true},
      {"manual_hotkey", SettingsTab::Hotkey, [](SettingsApp& a) -> std::string& { return a.config.hotkey; }, true},
      {"history_filter", SettingsTab::History, [](SettingsApp& a) -> std::string& { return a.history_view.filter; },
       false},
  };
  fake.history_file = {{"05/03 à 14:07", "Bonjour"}};
  app().history_view.entries = fake.history_file;
  app().model_list.manual = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    app().tab = c.tab;
    app().dirty = false;
    frame();
    const std::string before = c.value(app());
    ASSERT_TRUE(click(c.field));
    type("-tapé");
    frame();
    const std::string typed = c.value(app());  // where the click put the caret
    ASSERT_NE(typed.find("-tapé"), std::string::npos);
    ASSERT_EQ(typed.size(), before.size() + std::string("-tapé").size());
    press_key(ui::key::ESCAPE);
    EXPECT_EQ(c.value(app()), typed);
    EXPECT_EQ(app().dirty, c.marks_unsaved);
    if (c.marks_unsaved) EXPECT_NE(find("● Modifications non enregistrées (Ctrl+S)"), nullptr);
    EXPECT_TRUE(fake.writes.empty());
    type("x");  // the field was left
    frame();
    EXPECT_EQ(c.value(app()), typed);
  }
}

}  // namespace
