// The frame update and the bars through the headless driver: every tab in both themes, the
// workers' channels, the in-window capture, Ctrl+S, the bars' requests and tab clicks, the status
// line, the theme switch, the icons, repaints.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/bars.h"
#include "ui/hotkey_rows.h"
#include "ui/workers.h"
#include "ui/settings_fixture.h"

namespace {

using uitest::Mods;
using uitest::SettingsFixture;

const SettingsTab ALL_TABS[] = {SettingsTab::General, SettingsTab::Hotkey, SettingsTab::ApiKey, SettingsTab::History,
                                SettingsTab::About};

// Recognises headings by style alone, in drawing order, so any other strong 11.5 label comes back
// too and the caller has to allow for it.
std::vector<std::string> headings(const uitest::Driver& d) {
  std::vector<std::string> out;
  for (const ui::TraceEntry& e : d.trace())
    if (e.kind == ui::TraceEntry::Kind::Label && e.size == 11.5f && e.strong) out.push_back(e.text);
  return out;
}

struct FrameTest : SettingsFixture {};

TEST_F(FrameTest, EveryTabInBothThemesDrawsWithoutClashOrAssertion) {
  const std::vector<std::string> want[] = {
      {"APPARENCE DE L'INTERFACE", "COMPORTEMENT & RETOURS", "MICROPHONE D'ENREGISTREMENT",
       "MODÈLE D'INTELLIGENCE ARTIFICIELLE", "LANGUE DE TRANSCRIPTION"},
      {"MODE DE DÉCLENCHEMENT", "RACCOURCI CLAVIER ACTIF", "MODIFIER LE RACCOURCI"},
      {"SERVICE PUBLIC NORVANE VELIS", "CONFIGURATION DE LA CLÉ"},
      // No section of the usual form: the heading sits in its row, then the entries' time
      // stamps, which share the headings' style.
      {"HISTORIQUE DES DICTÉES RÉCENTES", "• 2024-01-01 08:00:00", "• 2024-01-02 08:00:00"},
      {"INFORMATIONS SUR L'APPLICATION", "MISES À JOUR"},
  };
  fake.history_file = {{"2024-01-01 08:00:00", "un"}, {"2024-01-02 08:00:00", "deux"}};
  for (const char* theme : {"dark", "light"}) {
    for (SettingsTab tab : ALL_TABS) {
      fake.stored.theme = theme;
      open(tab);
      for (int i = 0; i < 3; ++i) frame();
      EXPECT_TRUE(driver->duplicate_ids().empty()) << theme << " tab " << int(tab);
      const std::vector<std::string> h = headings(*driver);
      // The bar's own 11.5 strong text is the theme button's; the page's headings follow in order.
      std::vector<std::string> page(h.begin(), h.end());
      page.erase(std::remove(page.begin(), page.end(), theme == std::string("light") ? "Mode sombre" : "Mode clair"),
                 page.end());
      EXPECT_EQ(page, want[int(tab)]) << theme << " tab " << int(tab);
      // Cards are the theme's card fill, with its border.
      for (const ui::TraceEntry* f : driver->find_all(ui::TraceEntry::Kind::Frame))
        if (f->fill == theme_palette(theme).card) EXPECT_EQ(f->border, theme_palette(theme).border);
    }
  }
}

TEST_F(FrameTest, EveryTabAtOneAndAHalfTimesTheScale) {
  // The width is the default 980 times 1.5. No check below reads a vertical position, so the
  // height need not follow the same ratio.
  driver = std::make_unique<uitest::Driver>(ImVec2(1470, 3600), 1.5f);
  for (const char* theme : {"dark", "light"})
    for (SettingsTab tab : ALL_TABS) {
      fake.stored.theme = theme;
      open(tab);
      for (int i = 0; i < 3; ++i) frame();
      EXPECT_TRUE(driver->duplicate_ids().empty()) << theme << " tab " << int(tab);
      const ui::TraceEntry* save = find("Enregistrer la configuration");
      ASSERT_NE(save, nullptr);
      // Unscaled, the button is 230 by 36 with a rounding of 6: 230 x 1.5 = 345, 36 x 1.5 = 54 and
      // 6 x 1.5 = 9.
      EXPECT_FLOAT_EQ(save->rect.GetWidth(), 345.0f);
      EXPECT_FLOAT_EQ(save->rect.GetHeight(), 54.0f);
      EXPECT_FLOAT_EQ(save->rect.Max.x, 1470.0f - 30.0f);  // the status panel's 20 px margin, scaled
      EXPECT_FLOAT_EQ(ImGui::GetStyle().FrameRounding, 9.0f);
    }
}

TEST_F(FrameTest, IconsLoadOnceOnTheFirstFrameInTableOrder) {
  open();
  EXPECT_FALSE(app().icons);
  frame();
  ASSERT_TRUE(app().icons);
  EXPECT_EQ(fake.textures, std::vector<std::string>(SETTINGS_ICON_NAMES.begin(), SETTINGS_ICON_NAMES.end()));
  frame();
  // Still 14 after a second frame: the icons are kept, not loaded again.
  EXPECT_EQ(fake.textures.size(), 14u);
  EXPECT_NE(app().icons->ui_sun, app().icons->ui_moon);
  EXPECT_TRUE(fake.fatals.empty());
}

TEST_F(FrameTest, AFrameWithoutInputRequestsNoRepaint) {
  open();
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_TRUE(fake.repaints.empty());
  app().microphone.test.emplace();
  frame();
  EXPECT_EQ(fake.repaints, std::vector<int>{50});
}

// ---- Channels ---------------------------------------------------------------------------------

TEST_F(FrameTest, ModelListMergesInOrderWithoutDuplicatesAndCountsWhatCame) {
  fake.stored.api_key = "sk";
  open();
  fake.models_answer = {true, {"whisper-large-v3", "whisper-1", "whisper-1"}, ""};
  fake.run_workers();
  frame();
  EXPECT_EQ(app().model_list.ids, (std::vector<std::string>{"whisper-large-v3", "whisper-1"}));
  EXPECT_EQ(app().model_list.status, std::optional<std::string>("3 modèles chargés depuis l'API Velis"));
  EXPECT_FALSE(app().model_list.job.running());
  EXPECT_FALSE(app().model_list.job.rx);
  // A later list only appends what is new, after what is there.
  refresh_models(app());
  fake.models_answer = {true, {"a-model", "whisper-1", "Whisper-1"}, ""};
  fake.run_workers();
  frame();
  EXPECT_EQ(app().model_list.ids, (std::vector<std::string>{"whisper-large-v3", "whisper-1", "a-model", "Whisper-1"}));
  // An error leaves the list alone.
  refresh_models(app());
  fake.models_answer = {false, {}, "Délai dépassé"};
  fake.run_workers();
  frame();
  EXPECT_EQ(app().model_list.ids.size(), 4u);
  EXPECT_EQ(app().model_list.status, std::optional<std::string>("Erreur récupération modèles : Délai dépassé"));
}

TEST_F(FrameTest, ConnectionTestResultRefreshesModelsOnlyWithAtMostOneId) {
  fake.stored.api_key = "sk";
  open();
  fake.run_workers();
  frame();  // the opening's fetch answered (empty list)
  for (const auto& [models, refreshes] : {std::pair{std::vector<std::string>{"whisper-large-v3"}, true},
                                          std::pair{std::vector<std::string>{"a", "b"}, false}}) {
    app().model_list.ids = models;
    app().model_list.job.rx.reset();
    auto [tx, rx] = make_channel<ApiTestResult>();
    app().connection_test.job.rx = std::move(rx);
    tx.send({false, "Clé invalide"});
    fake.spawned.clear();
    frame();
    ASSERT_TRUE(app().connection_test.result);
    EXPECT_EQ(app().connection_test.result->text, "Clé invalide");
    EXPECT_FALSE(app().connection_test.job.running());
    EXPECT_FALSE(app().connection_test.job.rx);
    EXPECT_EQ(app().model_list.job.running(), refreshes);
    EXPECT_EQ(fake.spawned.size(), refreshes ? 1u : 0u);
  }
}

TEST_F(FrameTest, UpdateResultAndDeviceListArrive) {
  fake.stored.audio_device = "Micro disparu";
  open();
  auto [tx, rx] = make_channel<UpdateCheckOutcome>();
  app().update_check.job.rx = std::move(rx);
  UpdateCheckOutcome u;
  u.ok = true;
  u.info.version = "3.2.0";
  u.info.is_newer = true;
  tx.send(u);
  fake.devices_answer = {"Micro A"};
  fake.run_workers();
  frame();
  ASSERT_TRUE(app().update_check.result);
  EXPECT_EQ(app().update_check.result->info.version, "3.2.0");
  EXPECT_FALSE(app().update_check.job.running());
  EXPECT_FALSE(app().update_check.job.rx);
  EXPECT_EQ(app().device_list.names, std::vector<std::string>{"Micro A"});
  EXPECT_EQ(app().config.audio_device, "Micro disparu");
  EXPECT_FALSE(app().device_list.job.rx);
}

TEST_F(FrameTest, AWorkerThatNeverAnswersKeepsItsChannelAndBusyFlag) {
  fake.stored.api_key = "sk";
  open();
  fake.spawned.clear();  // the fetch never runs
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_TRUE(app().model_list.job.rx);
  EXPECT_TRUE(app().model_list.job.running());
}

// ---- Hotkey capture ---------------------------------------------------------------------------

struct CaptureTest : SettingsFixture {
  void SetUp() override {
    open(SettingsTab::Hotkey);
    fake.run_workers();
    frame();
    app().hotkey_capture.active = true;
    app().hotkey_capture.armed->store(true);
    fake.events.clear();
    fake.repaints.clear();
  }
  size_t saves() const { return fake.writes.size(); }
};

TEST_F(CaptureTest, ListenerCombinationIsSavedAndReported) {
  fake.capture_tx.send("<ctrl>+<shift>+d");
  frame();
  EXPECT_EQ(app().config.hotkey, "<ctrl>+<shift>+d");
  EXPECT_FALSE(app().hotkey_capture.active);
  EXPECT_FALSE(app().hotkey_capture.armed->load());
  EXPECT_EQ(saves(), 1u);
  EXPECT_EQ(app().status, std::optional<std::string>("Raccourci <ctrl>+<shift>+d capturé et activé !"));
  EXPECT_EQ(fake.repaints, std::vector<int>{0});  // it asked to keep drawing while it listened
  frame();
  EXPECT_EQ(fake.repaints, std::vector<int>{0});  // no longer listening
}

TEST_F(CaptureTest, ListenerEscapeEndsWithoutSaveOrText) {
  fake.capture_tx.send("escape");
  frame();
  EXPECT_FALSE(app().hotkey_capture.active);
  EXPECT_FALSE(app().hotkey_capture.armed->load());
  EXPECT_EQ(saves(), 0u);
  EXPECT_FALSE(app().status);
}

TEST_F(CaptureTest, AFailedSaveKeepsItsError) {
  fake.write_error = "Accès refusé. (os error 5)";
  fake.capture_tx.send("<alt>+f2");
  frame();
  EXPECT_EQ(app().config.hotkey, "<alt>+f2");
  EXPECT_FALSE(app().hotkey_capture.active);
  EXPECT_EQ(app().status, std::optional<std::string>("Erreur : Accès refusé. (os error 5)"));
}

TEST_F(CaptureTest, InWindowKeysWithTheirModifiers) {
  const struct {
    int vk;
    Mods mods;
    const char* hotkey;
  } cases[] = {
      {'D', {true, false, true, false}, "<ctrl>+<shift>+d"},
      {'7', {false, true, false, false}, "<alt>+7"},
      {ui::key::SPACE, {true, true, true, true}, "<ctrl>+<alt>+<shift>+<super>+<space>"},
      {ui::key::TAB, {}, "tab"},
      {ui::key::ENTER, {false, false, true, false}, "<shift>+enter"},
      {ui::key::F1 + 11, {}, "f12"},
      {'Z', {}, "z"},
  };
  for (const auto& c : cases) {
    app().hotkey_capture.active = true;
    app().hotkey_capture.armed->store(true);
    const size_t before = saves();
    press_key(c.vk, c.mods);
    EXPECT_EQ(app().config.hotkey, c.hotkey);
    EXPECT_FALSE(app().hotkey_capture.active) << c.hotkey;
    EXPECT_FALSE(app().hotkey_capture.armed->load());
    EXPECT_EQ(saves(), before + 1) << c.hotkey;
    EXPECT_EQ(app().status, std::optional<std::string>(std::string("Raccourci ") + c.hotkey + " capturé et activé !"));
  }
}

TEST_F(CaptureTest, KeysOutsideTheTableAndRepeatsAreIgnored) {
  const std::string before = app().config.hotkey;
  for (int vk : {ui::key::LEFT, ui::key::DOWN, 0x08 /* Backspace */, 0x2E /* Delete */, 0x7C /* F13 */, 0xBC /* , */})
    press_key(vk, {true});
  driver->press_key('D', {}, /*repeat=*/true);
  frame();
  frame();
  EXPECT_TRUE(app().hotkey_capture.active);
  EXPECT_TRUE(app().hotkey_capture.armed->load());
  EXPECT_EQ(app().config.hotkey, before);
  EXPECT_EQ(saves(), 0u);
}

// The key beside the left Shift, and the other keys named "<", are taken only from the
// listener: pressed in the window, with or without Ctrl, they leave the capture listening.
TEST_F(CaptureTest, TheLessKeyIsTakenOnlyFromTheListener) {
  const std::string before = app().config.hotkey;
  for (int vk : {0xE2 /* OEM_102 */, 0xC0 /* OEM_3 */, 0x5E}) {
    press_key(vk);
    press_key(vk, {true});
  }
  EXPECT_TRUE(app().hotkey_capture.active);
  EXPECT_TRUE(app().hotkey_capture.armed->load());
  EXPECT_EQ(app().config.hotkey, before);
  EXPECT_EQ(saves(), 0u);
  fake.capture_tx.send("<ctrl>+<");
  frame();
  EXPECT_EQ(app().config.hotkey, "<ctrl>+<");
  EXPECT_FALSE(app().hotkey_capture.active);
}

TEST_F(CaptureTest, EscapeInTheWindowEndsWithoutSaving) {
  press_key(ui::key::ESCAPE);
  EXPECT_FALSE(app().hotkey_capture.active);
  EXPECT_FALSE(app().hotkey_capture.armed->load());
  EXPECT_EQ(saves(), 0u);
  EXPECT_FALSE(app().status);
}

// One capture is one save: one reg.exe run, one file write, one reload, whichever path saw the
// press first and whether or not the press was Ctrl+S.
TEST_F(CaptureTest, OneCaptureIsOneSave) {
  const struct {
    const char* name;
    const char* listener;  // what the listener sent before the frame, or nothing
    int vk;                // the window's own press of the same keys, or 0
    Mods mods;
    const char* hotkey;
  } cases[] = {
      {"listener alone", "<ctrl>+<shift>+d", 0, {}, "<ctrl>+<shift>+d"},
      {"window alone", nullptr, 'D', {true, false, true, false}, "<ctrl>+<shift>+d"},
      {"listener and window in one frame", "<ctrl>+<shift>+d", 'D', {true, false, true, false}, "<ctrl>+<shift>+d"},
      {"Ctrl+S in the window", nullptr, 'S', {true}, "<ctrl>+s"},
      {"Ctrl+S seen by both", "<ctrl>+s", 'S', {true}, "<ctrl>+s"},
  };
  for (const auto& c : cases) {
    start_hotkey_capture(app());
    fake.events.clear();
    const size_t before = saves();
    const size_t reloads = fake.pipe_commands.size();
    const size_t reg_runs = fake.reg_calls.size();
    if (c.listener) fake.capture_tx.send(c.listener);
    if (c.vk)
      press_key(c.vk, c.mods);
    else
      frame();
    frame();
    EXPECT_EQ(app().config.hotkey, c.hotkey) << c.name;
    EXPECT_FALSE(app().hotkey_capture.active) << c.name;
    EXPECT_EQ(saves(), before + 1) << c.name;
    EXPECT_EQ(fake.pipe_commands.size(), reloads + 1) << c.name;
    EXPECT_EQ(fake.reg_calls.size(), reg_runs + 1) << c.name;
    EXPECT_EQ(app().status, std::optional<std::string>(std::string("Raccourci ") + c.hotkey + " capturé et activé !"))
        << c.name;
  }
}

TEST_F(CaptureTest, CtrlSOutsideACaptureStillSavesInTheFrameTheCaptureEnds) {
  // A capture ended by the listener's Escape takes no key: Ctrl+S in that frame is a save.
  fake.capture_tx.send("escape");
  press_key('S', {true});
  EXPECT_EQ(app().config.hotkey, Config{}.hotkey);
  EXPECT_FALSE(app().hotkey_capture.active);
  EXPECT_EQ(saves(), 1u);
}

// A combination the listener sent for an arming that was then cancelled (its send crossed the
// cancel, or came before the frame that would have taken it) is never applied by a later capture.
TEST_F(CaptureTest, AStaleListenerMessageIsNeverApplied) {
  enum class Cancel { Banner, TabClick, Escape, InTheFrame };
  struct Case {
    const char* name;
    Cancel cancel;
  };
  const Case cases[] = {
      {"banner, the send lands after it", Cancel::Banner},
      {"tab click, the send lands after it", Cancel::TabClick},
      {"Escape in the window, the send lands after it", Cancel::Escape},
      // The frame has polled; the send lands; then a click in that frame cancels.
      {"the send lands between the poll and the cancel", Cancel::InTheFrame},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app().tab = SettingsTab::Hotkey;
    start_hotkey_capture(app());
    frame();
    const std::string hotkey = app().config.hotkey;
    switch (c.cancel) {
      case Cancel::Banner: ASSERT_TRUE(click("(Cliquez ici ou appuyez sur Échap pour annuler)")); break;
      case Cancel::TabClick:
        ASSERT_TRUE(click("Général"));
        ASSERT_TRUE(click("Raccourci"));
        break;
      case Cancel::Escape: press_key(ui::key::ESCAPE); break;
      case Cancel::InTheFrame:
        fake.capture_tx.send("f9");
        cancel_hotkey_capture(app());
        break;
    }
    ASSERT_FALSE(app().hotkey_capture.active);
    if (c.cancel != Cancel::InTheFrame) fake.capture_tx.send("f9");
    // The next capture, started by its button: its first frames take nothing without a key.
    ASSERT_TRUE(click("Enregistrer une nouvelle combinaison (cliquer puis appuyer sur vos touches)"));
    ASSERT_TRUE(app().hotkey_capture.active);
    frame();
    frame();
    EXPECT_TRUE(app().hotkey_capture.active);
    EXPECT_EQ(app().config.hotkey, hotkey);
    EXPECT_EQ(saves(), 0u);
    // A key pressed now is the one taken.
    fake.capture_tx.send("f8");
    frame();
    EXPECT_EQ(app().config.hotkey, "f8");
    EXPECT_EQ(saves(), 1u);
    fake.writes.clear();
    app().config.hotkey = hotkey;
  }
}

// ---- Ctrl+S -----------------------------------------------------------------------------------

TEST_F(FrameTest, CtrlSSavesOncePerFrameWithPressesRepeatsIncluded) {
  open();
  fake.run_workers();
  frame();
  app().dirty = true;
  press_key('S', {true});
  EXPECT_EQ(fake.writes.size(), 1u);
  EXPECT_FALSE(app().dirty);
  press_key('S', {true}, /*repeat=*/true);  // a held key's repeats save too
  EXPECT_EQ(fake.writes.size(), 2u);
  press_key('S', {false, false, false, true});  // the command modifier
  EXPECT_EQ(fake.writes.size(), 3u);
  // S alone, then Alt+Shift+S: neither is the shortcut, so the count stays at 3.
  press_key('S');
  press_key('S', {false, true, true, false});
  EXPECT_EQ(fake.writes.size(), 3u);
  // Two presses reaching one frame: one save.
  driver->key_events({{'S', true, false, true}, {'S', true, true, true}}, {true});
  // The burst arrives in this frame and its releases in the next. The count goes from 3 to 4, not
  // 5.
  frame();
  frame();
  EXPECT_EQ(fake.writes.size(), 4u);
}

// ---- Bars -------------------------------------------------------------------------------------

TEST_F(FrameTest, SaveButtonSavesAndCloseStopsTheMicTestThenCloses) {
  open();
  fake.run_workers();
  ASSERT_TRUE(click("Enregistrer la configuration"));
  EXPECT_EQ(fake.writes.size(), 1u);
  EXPECT_EQ(fake.pipe_commands, std::vector<std::string>{"reload"});
  EXPECT_EQ(fake.closes, 0);
  app().microphone.test.emplace();
  ASSERT_TRUE(click("Fermer"));
  EXPECT_EQ(fake.closes, 1);
  EXPECT_FALSE(app().microphone.test);
  EXPECT_EQ(fake.writes.size(), 1u);
}

TEST_F(FrameTest, TabClicksAbandonCaptureStopMicTestAndReloadHistory) {
  open(SettingsTab::History);
  fake.run_workers();
  const struct {
    const char* label;
    SettingsTab tab;
  } tabs[] = {{"Général", SettingsTab::General},     {"Raccourci", SettingsTab::Hotkey}, {"Clé API", SettingsTab::ApiKey},
              {"Historique", SettingsTab::History}, {"À propos", SettingsTab::About},   {"Historique", SettingsTab::History}};
  for (const auto& t : tabs) {
    app().hotkey_capture.active = true;
    app().hotkey_capture.armed->store(true);
    app().microphone.test.emplace();
    fake.history_file = {{"2024-02-02 09:00:00", std::string("après ") + t.label}};
    const int loads = fake.history_loads;
    ASSERT_TRUE(click(t.label));
    EXPECT_EQ(app().tab, t.tab);
    EXPECT_FALSE(app().hotkey_capture.active);
    EXPECT_FALSE(app().hotkey_capture.armed->load());
    EXPECT_EQ(app().microphone.test.has_value(), t.tab == SettingsTab::General) << t.label;
    EXPECT_EQ(fake.history_loads, loads + (t.tab == SettingsTab::History ? 1 : 0)) << t.label;
    if (t.tab == SettingsTab::History) EXPECT_EQ(app().history_view.entries, fake.history_file);
    // The selected tab is the accent-filled one with white text.
    frame();
    const ui::TraceEntry* b = find(t.label);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->fill, std::optional<uint32_t>(theme_palette("dark").accent));
    EXPECT_EQ(b->color, ui::WHITE);
  }
  EXPECT_TRUE(fake.writes.empty());  // tabs save nothing
}

// A window of the opening size, where the General page and a long history need scrolling.
struct PageScrollTest : SettingsFixture {
  PageScrollTest() : SettingsFixture(ImVec2(980, 720)) {}

  float first_heading_y() const {
    for (const ui::TraceEntry& e : driver->trace())
      if (e.kind == ui::TraceEntry::Kind::Label && e.text == headings(*driver).front()) return e.rect.Min.y;
    return -1.0f;
  }
  void scroll_page_down() {
    driver->move_mouse(ImVec2(490, 360));
    driver->wheel(-40);
    frame();
    frame();
  }
};

TEST_F(PageScrollTest, EveryTabOpensAtItsTopWhateverThePreviousOneWasScrolledTo) {
  for (int i = 0; i < 20; ++i) fake.history_file.push_back({"01/03 à 10:" + std::to_string(10 + i), "Dictée " + std::to_string(i)});
  open(SettingsTab::General);
  fake.run_workers();
  frame();
  frame();  // ImGui knows how far a window scrolls from its previous frame
  ASSERT_FALSE(headings(*driver).empty());
  const float top = first_heading_y();
  scroll_page_down();
  ASSERT_LT(first_heading_y(), top - 100) << "the General page did not scroll";

  // Round the tabs, each scrolled down before the next one is clicked, back to General.
  const struct {
    const char* label;
    const char* first_heading;
  } tabs[] = {{"Raccourci", "MODE DE DÉCLENCHEMENT"},
              {"Clé API", "SERVICE PUBLIC NORVANE VELIS"},
              {"Historique", "HISTORIQUE DES DICTÉES RÉCENTES"},
              {"À propos", "INFORMATIONS SUR L'APPLICATION"},
              {"Général", "APPARENCE DE L'INTERFACE"}};
  std::string previous_label = "Général";
  for (const auto& t : tabs) {
    SCOPED_TRACE(previous_label + " then " + t.label);
    ASSERT_TRUE(click(t.label));
    // The click's own frame already draws the new page at its top, and so do the next ones.
    for (int f = 0; f < 2; ++f) {
      ASSERT_FALSE(headings(*driver).empty());
      EXPECT_EQ(headings(*driver).front(), t.first_heading);
      EXPECT_GE(first_heading_y(), top - 1) << "frame " << f;
      EXPECT_LE(first_heading_y(), top + 20) << "frame " << f;
      frame();
    }
    scroll_page_down();
    previous_label = t.label;
  }
}

TEST_F(FrameTest, StatusLineChoiceAndColours) {
  open();
  const ThemePalette p = theme_palette("dark");
  const struct {
    bool dirty;
    std::optional<std::string> status;
    std::string text;
    uint32_t color;
    float size;
  } cases[] = {
      {true, "Erreur : x", "● Modifications non enregistrées (Ctrl+S)", p.unsaved_text, 12.5f},
      {false, std::nullopt, "Modifications enregistrées localement (Ctrl+S).", p.muted_text, 11.5f},
      {false, "Erreur : Accès refusé. (os error 5)", "✓ Erreur : Accès refusé. (os error 5)", p.error, 13.0f},
      {false, "Erreur", "✓ Erreur", p.error, 13.0f},
      {false, "erreur : minuscule", "✓ erreur : minuscule", p.success, 13.0f},
      {false, "Erreu", "✓ Erreu", p.success, 13.0f},
      {false, "", "✓ ", p.success, 13.0f},
      {false, "Modifications enregistrées et activées !", "✓ Modifications enregistrées et activées !", p.success,
       13.0f},
  };
  for (const auto& c : cases) {
    app().dirty = c.dirty;
    app().status = c.status;
    frame();
    const ui::TraceEntry* e = find(c.text);
    ASSERT_NE(e, nullptr) << c.text;
    EXPECT_EQ(e->color, c.color) << c.text;
    EXPECT_EQ(e->size, c.size) << c.text;
    EXPECT_EQ(e->strong, c.size != 11.5f) << c.text;
  }
}

// The status label of the last frame: the label on the "Fermer" button's line that starts at
// the bar's left margin (20 px; the page, which runs on under the bar, starts at 24).
const ui::TraceEntry* status_label(const uitest::Driver& d) {
  const ui::TraceEntry* close = d.find_trace("Fermer");
  if (!close) return nullptr;
  for (const ui::TraceEntry& e : d.trace())
    if (e.kind == ui::TraceEntry::Kind::Label && e.rect.Min.y < close->rect.Max.y &&
        e.rect.Max.y > close->rect.Min.y && e.rect.Min.x < 24)
      return &e;
  return nullptr;
}

bool ends_with(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// A status longer than the room left of the buttons ends in "…" within that room; the whole
// text shows in a tooltip under the pointer. One that fits is drawn whole, with no tooltip.
struct LongStatusTest : SettingsFixture {
  LongStatusTest() : SettingsFixture(ImVec2(880, 580)) {}  // the window's minimum size
};

TEST_F(LongStatusTest, CutWithinItsRoomAndWholeUnderThePointer) {
  const struct {
    std::string status;
    bool cut;
  } cases[] = {
      {"Erreur : Le processus ne peut pas accéder au fichier car ce fichier est utilisé par un autre processus. "
       "(os error 32)",
       true},
      {"Erreur : Accès refusé.\r\nDétails sur une autre ligne (os error 5)", true},  // one line only
      {"Modifications enregistrées et activées !", false},
  };
  open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const std::string whole = "✓ " + c.status;
    app().status = c.status;
    driver->move_mouse(ImVec2(440, 300));  // on the page, away from the status
    frame();
    frame();
    const ui::TraceEntry* shown = status_label(*driver);
    const ui::TraceEntry* close = driver->find_trace("Fermer");
    ASSERT_TRUE(shown && close);
    EXPECT_EQ(shown->color,
              (c.status.rfind("Erreur", 0) == 0 ? theme_palette("dark").error : theme_palette("dark").success));
    EXPECT_GE(shown->rect.Min.x, 0.0f);
    EXPECT_LE(shown->rect.Max.x, close->rect.Min.x - 4) << "runs into the buttons";
    if (c.cut) {
      ASSERT_TRUE(ends_with(shown->text, "…")) << shown->text;
      const std::string start = shown->text.substr(0, shown->text.size() - std::string("…").size());
      EXPECT_EQ(whole.rfind(start, 0), 0u) << "not the start of the status: " << start;
      EXPECT_GT(start.size(), 20u);
    } else {
      EXPECT_EQ(shown->text, whole);
    }
    // Under the pointer.
    driver->move_mouse(shown->rect.GetCenter());
    frame();
    frame();
    const ui::TraceEntry* tip = driver->find_trace(whole);
    if (c.cut) {
      ASSERT_NE(tip, nullptr) << "the whole text is not shown under the pointer";
      EXPECT_GE(tip->rect.Min.x, 0.0f);
      EXPECT_LE(tip->rect.Max.x, 880.0f);
      EXPECT_GE(tip->rect.Min.y, 0.0f);
      EXPECT_LE(tip->rect.Max.y, 580.0f);
    } else {
      size_t n = 0;
      for (const ui::TraceEntry* e : driver->find_all(ui::TraceEntry::Kind::Label)) n += e->text == whole;
      EXPECT_EQ(n, 1u) << "a tooltip for a status that fits";
    }
  }
}

TEST_F(FrameTest, HugeAndHostileStatusIsDrawnLiterally) {
  open();
  app().status = "%s%n%d ##x ###y " + std::string(100000, 'e');
  frame();
  const ui::TraceEntry* e = status_label(*driver);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->text.rfind("✓ %s%n%d ##x ###y eee", 0), 0u) << e->text.substr(0, 40);
  EXPECT_TRUE(ends_with(e->text, "…"));
  // Under the pointer, the whole text, literally.
  driver->move_mouse(e->rect.GetCenter());
  frame();
  frame();
  EXPECT_NE(find("✓ " + *app().status), nullptr);
  // The buttons still sit at the right edge and work.
  ASSERT_TRUE(click("Enregistrer la configuration"));
  EXPECT_EQ(fake.writes.size(), 1u);
  EXPECT_TRUE(driver->duplicate_ids().empty());
}

TEST_F(FrameTest, ThemeSwitchSavesAndTakesEffectOneFrameLater) {
  fake.stored.theme = "blue";  // anything but "light" is dark
  open();
  fake.run_workers();
  frame();
  ASSERT_NE(find("Mode clair"), nullptr);
  // Comparing the red channel is enough: both backgrounds are greys, 0x24 against 0xf6.
  EXPECT_EQ(ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x, ImGui::ColorConvertU32ToFloat4(ui::color(0x242424)).x);
  app().dirty = true;
  app().config.custom_prompt = "en attente";
  ASSERT_TRUE(click("Mode clair"));
  EXPECT_EQ(app().config.theme, "light");
  ASSERT_EQ(fake.writes.size(), 1u);
  EXPECT_EQ(fake.writes[0].custom_prompt, "en attente");  // the pending edit is saved too
  EXPECT_FALSE(app().dirty);
  // The click changed only the configuration; the style and the button's text follow in this
  // frame.
  frame();
  ASSERT_NE(find("Mode sombre"), nullptr);
  EXPECT_EQ(app().applied_theme, std::optional<std::string>("light"));
  EXPECT_EQ(ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x, ImGui::ColorConvertU32ToFloat4(ui::color(0xf6f6f6)).x);
  ASSERT_TRUE(click("Mode sombre"));
  // Switching back stores "dark", not the "blue" the file started with.
  EXPECT_EQ(app().config.theme, "dark");
}

TEST_F(FrameTest, TheClickFrameStillDrawsTheOldPalette) {
  open();
  fake.run_workers();
  frame();
  const ui::TraceEntry* b = find("Mode clair");
  ASSERT_NE(b, nullptr);
  driver->move_mouse(b->rect.GetCenter());
  driver->mouse_button(true);
  driver->mouse_button(false);
  frame();
  frame();  // the click: theme becomes "light" while the header draws
  ASSERT_EQ(app().config.theme, "light");
  auto card_fills = [&] {
    std::vector<uint32_t> fills;
    for (const ui::TraceEntry* f : driver->find_all(ui::TraceEntry::Kind::Frame))
      if (f->border == theme_palette("dark").border || f->border == theme_palette("light").border)
        fills.push_back(*f->fill);
    return fills;
  };
  const std::vector<uint32_t> same_frame = card_fills();
  EXPECT_NE(std::find(same_frame.begin(), same_frame.end(), 0x303030u), same_frame.end());
  frame();
  const std::vector<uint32_t> next = card_fills();
  EXPECT_NE(std::find(next.begin(), next.end(), 0xffffffu), next.end());
  EXPECT_EQ(std::find(next.begin(), next.end(), 0x303030u), next.end());
}

TEST(StatusLine, DirtyWinsOverAnyStatus) {
  // No window is opened here: status_line() has to work from the app's fields and the palette
  // alone.
  SettingsApp app;
  app.dirty = true;
  app.status = "Modifications enregistrées et activées !";
  EXPECT_EQ(status_line(app, theme_palette("light")).text, "● Modifications non enregistrées (Ctrl+S)");
  EXPECT_EQ(status_line(app, theme_palette("light")).color, 0x7d550au);
}

}  // namespace
