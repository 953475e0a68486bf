// The model card: the combo and its labels, the list fetch with its status texts and colours,
// the merge of received ids, the manual id and the custom prompt; long and odd ids.
#include <gtest/gtest.h>

#include <algorithm>

#include "general_fixture.h"
#include "ui/general_rows.h"
#include "ui/workers.h"

namespace {

using Kind = ui::TraceEntry::Kind;

TEST(ModelLabels, SpeechModelsRecommendedOthersLlm) {
  struct Case {
    const char* id;
    const char* label;
  };
  for (const Case& c : {Case{"whisper-large-v3", "whisper-large-v3  (Recommandé)"},
                        Case{"gpt-4o-audio-preview", "gpt-4o-audio-preview  (Recommandé)"},
                        Case{"llama-3-70b", "llama-3-70b  (LLM)"},
                        Case{"Distil-WHISPER", "Distil-WHISPER  (Recommandé)"},
                        Case{"GPT-AUDIO", "GPT-AUDIO  (Recommandé)"},
                        // Full lower-casing: U+0130 becomes "i" and a combining dot, so no "audio".
                        Case{"AUDİO-1", "AUDİO-1  (LLM)"}, Case{"ÀUDIO", "ÀUDIO  (LLM)"},
                        Case{"ΑUDIO", "ΑUDIO  (LLM)"},  // a Greek capital alpha
                        Case{"whisper##x", "whisper##x  (Recommandé)"}, Case{"", "  (LLM)"}})
    EXPECT_EQ(model_entry_label(c.id), c.label) << c.id;
}

TEST(ModelStatus, ColourFromTheText) {
  const ThemePalette p = theme_palette("dark");
  struct Case {
    const char* text;
    uint32_t ThemePalette::*colour;
  };
  for (const Case& c : {Case{"3 modèles chargés depuis l'API Velis", &ThemePalette::success},
                        Case{"Erreur récupération modèles : délai dépassé", &ThemePalette::error},
                        Case{"Renseignez d'abord votre clé API pour charger la liste.", &ThemePalette::muted_text},
                        Case{"Interrogation de l'API Velis (Norvane)...", &ThemePalette::muted_text},
                        Case{"Erreur mais chargés", &ThemePalette::success}, Case{"erreur", &ThemePalette::muted_text}})
    EXPECT_EQ(model_status_color(c.text, p), p.*c.colour) << c.text;
}

TEST(ModelMerge, AppendsUnseenIdsInReceivedOrder) {
  using Ids = std::vector<std::string>;
  struct Case {
    const char* name;
    Ids offered, received, merged;
  };
  const Case cases[] = {
      {"nothing received", {"whisper-large-v3"}, {}, {"whisper-large-v3"}},
      {"the offered id again", {"whisper-large-v3"}, {"whisper-large-v3"}, {"whisper-large-v3"}},
      {"new ids after the old ones", {"whisper-large-v3"}, {"b", "a", "whisper-large-v3", "c"},
       {"whisper-large-v3", "b", "a", "c"}},
      {"a repeat within the message counts once", {"x"}, {"y", "y", "z", "y"}, {"x", "y", "z"}},
      {"case and blanks make other ids", {"a"}, {"A", " a", "a ", "a"}, {"a", "A", " a", "a "}},
      {"duplicates already offered stay", {"a", "a"}, {"a", "b"}, {"a", "a", "b"}},
      {"empty and NUL-bearing ids", {}, {"", std::string("a\0b", 3), "", std::string("a\0c", 3)},
       {"", std::string("a\0b", 3), std::string("a\0c", 3)}},
  };
  for (const Case& c : cases) {
    Ids models = c.offered;
    append_new_model_ids(models, c.received);
    EXPECT_EQ(models, c.merged) << c.name;
  }
}

TEST(ModelMerge, LongIdsSurviveTheListGrowing) {
  // Ids longer than the small-string buffer and far more than the list held: the ids already
  // merged must still be recognised after the list's storage has grown.
  std::vector<std::string> received;
  for (int i = 0; i < 5000; ++i) received.push_back("model-with-a-rather-long-name-" + std::to_string(i % 2500));
  std::vector<std::string> models = {"s", "model-with-a-rather-long-name-7"};
  append_new_model_ids(models, received);
  ASSERT_EQ(models.size(), 2u + 2499u);
  EXPECT_EQ(models[2], "model-with-a-rather-long-name-0");
  EXPECT_EQ(models.back(), "model-with-a-rather-long-name-2499");
  EXPECT_EQ(std::count(models.begin(), models.end(), "model-with-a-rather-long-name-7"), 1);
}

TEST_F(GeneralPage, BlankKeyStartsNoRequest) {
  fs.stored.api_key = "  \t ";
  open();
  EXPECT_FALSE(app->model_list.status);
  const size_t spawned = fs.spawned.size();
  click_button("Actualiser", 1);  // the model row's, below the device row's
  EXPECT_EQ(fs.spawned.size(), spawned);
  EXPECT_FALSE(app->model_list.job.running());
  const ui::TraceEntry* status = label("Renseignez d'abord votre clé API pour charger la liste.");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->color, palette().muted_text);
  EXPECT_EQ(status->size, 11.5f);
  EXPECT_TRUE(button("Actualiser", 1)->enabled);
}

TEST_F(GeneralPage, FetchStatesTextsColoursAndMerge) {
  fs.stored.api_key = "  API=sk-1  ";
  fs.stored.api_url = "https://velis.example/v1/audio/transcriptions";
  open();  // a key: the window asks at once
  ASSERT_TRUE(app->model_list.job.running());
  const ui::TraceEntry* loading = button("Chargement...");
  ASSERT_NE(loading, nullptr);
  EXPECT_FALSE(loading->enabled);
  EXPECT_EQ(button("Actualiser", 1), nullptr);
  EXPECT_EQ(label("Interrogation de l'API Velis (Norvane)...")->color, palette().muted_text);
  click(loading);  // disabled: nothing happens
  EXPECT_TRUE(app->model_list.job.running());

  fs.models_answer.ok = true;
  fs.models_answer.models = {"whisper-large-v3", "gpt-4o-audio", "gpt-4o-audio", "llama"};
  fs.run_workers();
  ASSERT_EQ(fs.model_requests.size(), 1u);
  EXPECT_EQ(fs.model_requests[0].first, "API=sk-1");  // trimmed; the prefix is list_models' business
  EXPECT_EQ(fs.model_requests[0].second, fs.stored.api_url);
  frame();
  EXPECT_FALSE(app->model_list.job.running());
  EXPECT_EQ(app->model_list.ids, (std::vector<std::string>{"whisper-large-v3", "gpt-4o-audio", "llama"}));
  const ui::TraceEntry* loaded = label("4 modèles chargés depuis l'API Velis");
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->color, palette().success);
  EXPECT_TRUE(button("Actualiser", 1)->enabled);

  fs.models_answer = {};
  fs.models_answer.error = "Délai d'attente dépassé";
  click_button("Actualiser", 1);
  fs.run_workers();
  frame();
  const ui::TraceEntry* error = label("Erreur récupération modèles : Délai d'attente dépassé");
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->color, palette().error);
  EXPECT_EQ(app->model_list.ids.size(), 3u);  // the list keeps its ids
}

// Two fetches started before the first answers (the opening and the connection test's): only
// the newest one's list arrives, whichever finishes first.
TEST_F(GeneralPage, OnlyTheNewestFetchDelivers) {
  fs.stored.api_key = "sk";
  open();
  refresh_models(*app);
  ASSERT_EQ(fs.spawned.size(), 3u);  // device list, first fetch, second fetch
  auto first = fs.spawned[1], second = fs.spawned[2];
  fs.models_answer = {true, {"second-model"}, {}};
  second();
  fs.models_answer = {true, {"first-model"}, {}};
  first();
  frames(2);
  EXPECT_EQ(app->model_list.ids, (std::vector<std::string>{"whisper-large-v3", "second-model"}));
  EXPECT_EQ(app->model_list.status, "1 modèles chargés depuis l'API Velis");
}

TEST_F(GeneralPage, ComboPreviewEntriesAndChoice) {
  fs.stored.model = "   ";
  open();
  app->model_list.ids = {"whisper-large-v3", "gpt-4o-audio-preview", "llama-3-70b"};
  frame();
  const ui::TraceEntry* face = find(Kind::Combo, "whisper-large-v3 (Recommandé)");
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->size, 12.5f);
  EXPECT_TRUE(face->strong);
  EXPECT_EQ(face->color, palette().text);
  EXPECT_NEAR(face->rect.GetWidth(), 230.0f, 0.5f);
  choose("whisper-large-v3 (Recommandé)", "llama-3-70b  (LLM)");
  EXPECT_EQ(app->config.model, "llama-3-70b");
  ASSERT_EQ(saves(), 1u);
  EXPECT_EQ(fs.writes.back().model, "llama-3-70b");

  // The current model's entry is white and selected; a click on it writes nothing.
  click(Kind::Combo, "llama-3-70b");
  frame();
  const ui::TraceEntry* current = find(Kind::Selectable, "llama-3-70b  (LLM)");
  const ui::TraceEntry* other = find(Kind::Selectable, "gpt-4o-audio-preview  (Recommandé)");
  ASSERT_TRUE(current && other);
  EXPECT_TRUE(current->selected);
  EXPECT_EQ(current->color, ui::WHITE);
  EXPECT_FALSE(other->selected);
  EXPECT_EQ(other->color, palette().text);
  click(current);
  EXPECT_EQ(saves(), 1u);
}

TEST_F(GeneralPage, ManualIdShowsInTheComboAtOnceAndOnlyMarksUnsaved) {
  open();
  EXPECT_EQ(find(Kind::TextField, "manual_model_id"), nullptr);
  click(Kind::Checkbox, "Saisir manuellement le nom d'un modèle");
  EXPECT_TRUE(app->model_list.manual);
  frame();
  const ui::TraceEntry* field = find(Kind::TextField, "manual_model_id");
  ASSERT_NE(field, nullptr);
  EXPECT_NEAR(field->rect.GetWidth(), 220.0f, 0.5f);
  EXPECT_NE(label("Identifiant :"), nullptr);
  click(field);
  d->type("-fr");
  frame();
  EXPECT_EQ(app->config.model, "whisper-large-v3-fr");
  EXPECT_TRUE(app->dirty);
  EXPECT_EQ(saves(), 0u);
  frame();
  EXPECT_NE(find(Kind::Combo, "whisper-large-v3-fr"), nullptr);
}

TEST_F(GeneralPage, CustomPromptOnlyMarksUnsaved) {
  open();
  const ui::TraceEntry* field = find(Kind::TextField, "custom_prompt");
  ASSERT_NE(field, nullptr);
  EXPECT_NE(label("Vocabulaire personnalisé (prompt Whisper optionnel)"), nullptr);
  click(field);
  d->type("Pronote, ENT");
  frames(2);
  EXPECT_EQ(app->config.custom_prompt, "Pronote, ENT");
  EXPECT_TRUE(app->dirty);
  EXPECT_EQ(saves(), 0u);
}

// Ids from the server are drawn literally and never become IDs: a format string, "##", an
// emoji, ten thousand entries and ids of 5,000 characters.
TEST_F(GeneralPage, HostileModelListsAreDrawnLiterally) {
  open();
  const std::string long_id(5000, 'w');
  ModelListOutcome answer;
  answer.ok = true;
  answer.models = {"%n%s%x", "a##b", "###", "modèle 🎙️", long_id};
  for (int i = 0; i < 10000; ++i) answer.models.push_back("id-" + std::to_string(i));
  auto [tx, rx] = make_channel<ModelListOutcome>();
  app->model_list.job.rx.emplace(std::move(rx));
  tx.send(answer);
  frame();
  ASSERT_EQ(app->model_list.ids.size(), 10006u);
  ASSERT_TRUE(app->model_list.status);
  EXPECT_EQ(*app->model_list.status, "10005 modèles chargés depuis l'API Velis");
  click(Kind::Combo, "whisper-large-v3");
  EXPECT_TRUE(d->duplicate_ids().empty());
  for (const char* text : {"%n%s%x  (LLM)", "a##b  (LLM)", "###  (LLM)", "modèle 🎙️  (LLM)"})
    EXPECT_NE(find(Kind::Selectable, text), nullptr) << text;
  EXPECT_NE(find(Kind::Selectable, long_id + "  (LLM)"), nullptr);
  // Only the entries in view are drawn, not ten thousand of them.
  EXPECT_LT(all(Kind::Selectable).size(), 100u);
  click(Kind::Selectable, "a##b  (LLM)");
  EXPECT_EQ(app->config.model, "a##b");
  EXPECT_NE(find(Kind::Combo, "a##b"), nullptr);

  // The long id as the current model: its face is clipped to the combo, its entry is selected.
  app->config.model = long_id;
  frame();
  const ui::TraceEntry* face = find(Kind::Combo, long_id);
  ASSERT_NE(face, nullptr);
  EXPECT_NEAR(face->rect.GetWidth(), 230.0f, 0.5f);
  click(face);
  const ui::TraceEntry* entry = find(Kind::Selectable, long_id + "  (LLM)");
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->selected);
  EXPECT_TRUE(d->duplicate_ids().empty());
}

}  // namespace

namespace {

// A settings file edited by hand can hold anything: 100,000-character texts in the three text
// fields' settings are drawn (the combo's face clipped to its width) and edited without a clash.
TEST_F(GeneralPage, HugeStoredTextsAreDrawnAndEdited) {
  fs.stored.model = "%s%n" + std::string(100000, 'm');
  fs.stored.custom_prompt = std::string(100000, 'p') + "##";
  fs.stored.audio_device = "##" + std::string(100000, 'd');
  open();
  click(Kind::Checkbox, "Saisir manuellement le nom d'un modèle");
  frames(2);
  EXPECT_TRUE(d->duplicate_ids().empty());
  const ui::TraceEntry* face = find(Kind::Combo, fs.stored.model);
  ASSERT_NE(face, nullptr);
  EXPECT_NEAR(face->rect.GetWidth(), 230.0f, 0.5f);
  ASSERT_NE(find(Kind::Combo, fs.stored.audio_device), nullptr);
  click(Kind::TextField, "custom_prompt");
  d->type("é");
  frames(2);
  EXPECT_EQ(app->config.custom_prompt.size(), 100000u + 2 + 2);
  EXPECT_TRUE(app->dirty);
  EXPECT_EQ(saves(), 0u);
}

}  // namespace
