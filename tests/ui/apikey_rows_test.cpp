// The API-key tab through the headless driver: links, the key field hidden as dots unless
// "Afficher" is on (checked on the glyphs drawn), "Coller" and its normal form, and the
// connection test: blank key, the worker's one message, its texts and counts, the result box.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/endpoints.h"
#include "ui/apikey_rows.h"
#include "ui/driver.h"

namespace {

using Kind = ui::TraceEntry::Kind;
using uitest::Driver;
using uitest::FakeSystem;

// Draws the API-key cards frame by frame and reads the outcome back from the driver's trace, its
// item records and ImGui's vertices. The fixture ties a SettingsApp to a FakeSystem; draw() is the
// frame body, click() finds a text and clicks it, and the tests then look at the app's state, the
// fake's records or one more frame. A connection test takes four steps: the click queues a worker,
// run_workers() runs it, receive() moves its message into the app, and the next frame() shows the
// box.
constexpr const char* SECRET = "vls-Zq7secret";

// The key tab's cards in a window covering the display, in the page's order.
struct ApiKeyTab : ::testing::Test {
  // Declared before app, so destroyed after it: app.sys points into fs for the whole life of app.
  FakeSystem fs;
  SettingsApp app;
  SettingsIcons icons = uitest::fake_icons();
  Driver d;

  ApiKeyTab() {
    // The members are built before this body runs, so the driver has already made its ImGui
    // context current when the theme is applied.
    app.sys = &fs.sys;
    apply_theme_visuals("dark");
  }

  void draw() {
    // Read again on each frame, so a test that changes config.theme between two frames gets the
    // new palette in the second.
    const ThemePalette p = theme_palette(app.config.theme);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##root", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ui::set_spacing(10);
    const DrawContext ctx{app, p, icons};
    api_key_intro(ctx);
    api_key_steps(ctx);
    api_key_links_row(ctx);
    api_key_row(ctx);
    api_test_button(ctx);
    ImGui::End();
  }
  void frame() { d.frame([this] { draw(); }); }
  // Runs three frames when the text is found: one to locate it, one for the press, one for the
  // release. The click takes effect during the last of them, so tests draw another frame before
  // they read what the new state looks like. The ASSERT leaves this helper alone, not the calling
  // test.
  void click(std::string_view text) {
    ASSERT_TRUE(d.click_text(text, [this] { draw(); })) << "nothing drawn with the text " << text;
  }
  // The frame update's step for the connection test (the frame itself is tested elsewhere).
  void receive() {
    // draw() does not poll the job, so a finished worker's message stays in the channel until a
    // test calls this.
    if (auto m = app.connection_test.job.poll()) app.connection_test.result = *m;
  }
};

// True when the last frame drew `c` in `f` (a glyph quad with its texture coordinates).
bool glyph_drawn(ImFont* f, ImWchar c) {
  // The lookup without fallback matters: a character missing from the font gives null here, not
  // the substitute glyph, which might well be on screen.
  const ImFontGlyph* g = f->FindGlyphNoFallback(c);
  if (!g) return false;
  ImDrawData* data = ImGui::GetDrawData();
  // ImGui copies a glyph's U0 and V0 unchanged into the top-left vertex of its quad, so exact
  // float comparison is right. Another font or size has its own place in the atlas and does not
  // match.
  for (int l = 0; l < data->CmdListsCount; ++l)
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
      if (v.uv.x == g->U0 && v.uv.y == g->V0) return true;
  return false;
}

// Looks for the key as a substring, so a label that merely contains it counts as a leak. This
// covers texts and labels; glyph_drawn() covers the pixels, which may differ from the recorded
// text.
bool key_text_anywhere(const Driver& d, const std::string& key) {
  for (const ui::TraceEntry& e : d.trace())
    if (e.text.find(key) != std::string::npos) return true;
  for (const uitest::ItemRecord& r : d.items())
    if (r.label.find(key) != std::string::npos) return true;
  return false;
}

TEST_F(ApiKeyTab, IntroStepsAndLinks) {
  const ThemePalette p = theme_palette("dark");
  frame();
  const ui::TraceEntry* title = d.find_trace("Obtenir votre clé API Velis souveraine");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->size, 14.0f);
  EXPECT_TRUE(title->strong);
  const ui::TraceEntry* step2 = d.find_trace("2. Dans la rubrique « API Keys », générez un jeton personnel.");
  ASSERT_NE(step2, nullptr);
  EXPECT_EQ(step2->color, p.text);
  EXPECT_NE(d.find_trace(std::string("3. Copiez le jeton (commençant par ") + API_KEY_PREFIX + "...) et collez-le ci-dessous."),
            nullptr);
  const ui::TraceEntry* console = d.find_trace("Ouvrir Velis Playground dans le navigateur");
  const ui::TraceEntry* tutorial = d.find_trace("Tutoriel vidéo (1 min 20)");
  // These pointers lead into the last frame's trace, which the next frame replaces, so every check
  // on them comes before the first click.
  ASSERT_TRUE(console && tutorial);
  EXPECT_EQ(console->fill, p.accent);
  EXPECT_EQ(console->border, p.accent_border);
  EXPECT_EQ(console->color, ui::WHITE);
  EXPECT_EQ(tutorial->fill, p.neutral_fill);
  EXPECT_EQ(tutorial->color, p.text);
  EXPECT_LT(console->rect.Max.x, tutorial->rect.Min.x);

  click("Ouvrir Velis Playground dans le navigateur");
  click("Tutoriel vidéo (1 min 20)");
  EXPECT_EQ(fs.opened, (std::vector<std::string>{KEY_CONSOLE_URL, KEY_TUTORIAL_URL}));
  // rfind with position 0 can match at the start and nowhere else, which makes this a prefix test.
  EXPECT_EQ(std::string(KEY_CONSOLE_URL).rfind("https://", 0), 0u);
  EXPECT_EQ(std::string(KEY_TUTORIAL_URL).substr(std::string(KEY_TUTORIAL_URL).size() - 10), "/#tuto-cle");
  EXPECT_FALSE(app.dirty);
  EXPECT_TRUE(d.duplicate_ids().empty());
}

TEST_F(ApiKeyTab, KeyHiddenAsDotsUntilAfficherThenMasquer) {
  // Set directly and not typed, so dirty is still false at the end unless one of the two clicks
  // sets it.
  app.config.api_key = SECRET;
  ImFont* body = nullptr;
  frame();
  body = ui::font(ui::BODY_SIZE, false);
  EXPECT_NE(d.find_trace("Afficher"), nullptr);
  EXPECT_TRUE(glyph_drawn(body, 0x2022)) << "hidden: dots";
  // The check needs a letter of the key that no other text on the tab draws in the body font, or a
  // label would trip it; in SECRET that letter is Z.
  EXPECT_FALSE(glyph_drawn(body, 'Z')) << "hidden: no letter of the key";
  EXPECT_FALSE(key_text_anywhere(d, SECRET));
  // FindGlyph answers with a fallback for a missing character, so the code point is compared: a
  // substitute left in place of the asterisk would carry another one.
  EXPECT_EQ(body->FindGlyph('*')->Codepoint, '*') << "the font is itself again after the field";

  click("Afficher");
  EXPECT_TRUE(app.show_api_key);
  frame();
  EXPECT_NE(d.find_trace("Masquer"), nullptr);
  EXPECT_TRUE(glyph_drawn(body, 'Z')) << "shown: the key in clear";
  EXPECT_FALSE(glyph_drawn(body, 0x2022));

  click("Masquer");
  frame();
  EXPECT_FALSE(app.show_api_key);
  EXPECT_FALSE(glyph_drawn(body, 'Z'));
  EXPECT_EQ(app.config.api_key, SECRET);
  EXPECT_FALSE(app.dirty) << "showing and hiding is no edit";
}

TEST_F(ApiKeyTab, HiddenFieldLeaksNothingWhileTyping) {
  // The field is traced under the name api_key, so clicking that text gives it the keyboard focus
  // that the typed characters need.
  click("api_key");
  d.type(SECRET);
  // The queued text enters with the first frame; the second draws the field with the whole key
  // already in it.
  frame();
  frame();
  EXPECT_EQ(app.config.api_key, SECRET);
  EXPECT_TRUE(app.dirty);
  EXPECT_FALSE(key_text_anywhere(d, SECRET));
  EXPECT_FALSE(glyph_drawn(ui::font(ui::BODY_SIZE, false), 'Z'));
}

TEST_F(ApiKeyTab, PasteTakesTheNormalForm) {
  struct Case {
    std::optional<std::string> clipboard;
    std::string key;  // after the click
    bool dirty;
  };
  // White space goes both before and after the prefix is dropped: "  API=vls-abc \n" is trimmed to
  // "API=vls-abc" and then loses "API=", while "api=  vls-def" leaves two spaces behind the prefix
  // that must go too. The escaped bytes are a no-break space (U+00A0) and an ideographic space
  // (U+3000) in UTF-8.
  const std::vector<Case> cases = {
      {"  API=vls-abc \n", "vls-abc", true},
      {"api=  vls-def", "vls-def", true},
      {"Api=vls-ghi", "Api=vls-ghi", true},  // only the two spellings are dropped
      {"API=API=x", "API=x", true},           // one prefix only
      {"API=", "", true},                     // empty, still stored
      {"\xC2\xA0\t vls-jkl\xE3\x80\x80", "vls-jkl", true},  // Unicode white space
      {"%s%n##", "%s%n##", true},
      {std::nullopt, "before", false},        // no text (empty clipboard, an image)
  };
  for (const Case& c : cases) {
    // Both values are reset for each case. "before" tells an untouched key from an emptied one:
    // "API=" must end as "" and dirty, an absent clipboard text as "before" and not dirty.
    app.config.api_key = "before";
    app.dirty = false;
    fs.clipboard = c.clipboard;
    click("Coller");
    EXPECT_EQ(app.config.api_key, c.key) << c.clipboard.value_or("(none)");
    EXPECT_EQ(app.dirty, c.dirty) << c.clipboard.value_or("(none)");
  }
}

TEST_F(ApiKeyTab, PasteOfAMegabyteKeepsItHidden) {
  std::string big = "API=" + std::string(1 << 20, 'k');
  fs.clipboard = big;
  click("Coller");
  // 1 << 20 is 1,048,576 characters: the four of "API=" are gone and nothing else is cut.
  EXPECT_EQ(app.config.api_key.size(), size_t(1) << 20);
  frame();
  EXPECT_FALSE(glyph_drawn(ui::font(ui::BODY_SIZE, false), 'k'));
  // A run of 64 is searched for instead of the whole key, so a shortened copy in a label would be
  // found as well.
  EXPECT_FALSE(key_text_anywhere(d, std::string(64, 'k')));
}

TEST_F(ApiKeyTab, BlankKeyShowsTheErrorBoxAndStartsNothing) {
  // Not empty but all white space, so a plain test for an empty string would let it through.
  app.config.api_key = " \t ";
  click("Tester la connexion à l'API Velis");
  EXPECT_TRUE(fs.spawned.empty());
  EXPECT_FALSE(app.connection_test.job.running());
  // The error is there without run_workers() or receive(): it is set during the click itself.
  ASSERT_TRUE(app.connection_test.result);
  EXPECT_FALSE(app.connection_test.result->ok);
  frame();
  const ThemePalette p = theme_palette("dark");
  const ui::TraceEntry* label = d.find_trace("⚠ Veuillez saisir une clé API.");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->color, p.error_box_text);
  EXPECT_TRUE(label->strong);
  bool boxed = false;
  // The box is recognised by its fill, its border and by enclosing the label; colours alone could
  // match a frame elsewhere on the page.
  for (const ui::TraceEntry* f : d.find_all(Kind::Frame))
    if (f->fill == p.error_box_fill && f->border == p.error_box_border && f->rect.Contains(label->rect)) boxed = true;
  EXPECT_TRUE(boxed);
}

TEST_F(ApiKeyTab, TestRunsOnAWorkerWithTheEditedKeyAndReportsOnce) {
  // The spaces around the key and the dirty flag belong to the case: the request must carry the
  // trimmed "vls-edited" from the edited configuration, with no save before it.
  app.config.api_key = "  vls-edited  ";
  app.config.api_url = "http://127.0.0.1:8080/v1/audio/transcriptions";
  app.dirty = true;
  app.connection_test.result = ApiTestResult{false, "ancien"};
  fs.models_answer = {true, {"whisper-large-v3", "whisper-small", "llama"}, ""};
  click("Tester la connexion à l'API Velis");
  ASSERT_EQ(fs.spawned.size(), 1u);
  EXPECT_TRUE(app.connection_test.job.running());
  EXPECT_FALSE(app.connection_test.result) << "the previous box disappears";
  EXPECT_TRUE(fs.model_requests.empty()) << "nothing on the UI thread";

  frame();
  const ui::TraceEntry* running = d.find_trace("Test de connexion en cours...");
  ASSERT_NE(running, nullptr);
  EXPECT_FALSE(running->enabled);
  // The driver still finds the disabled button by its text and sends a real press and release, so
  // an unchanged worker count shows that the button ignored them.
  click("Test de connexion en cours...");
  EXPECT_EQ(fs.spawned.size(), 1u) << "disabled while it runs";

  EXPECT_EQ(fs.run_workers(), 1u);
  EXPECT_EQ(fs.model_requests,
            (std::vector<std::pair<std::string, std::string>>{{"vls-edited", app.config.api_url}}));
  EXPECT_EQ(fs.wakes, 1) << "the worker wakes the window after its send";
  receive();
  frame();
  const ThemePalette p = theme_palette("dark");
  // The first listed name containing "whisper" is shown, here whisper-large-v3, while the count
  // covers all three models, llama included.
  const ui::TraceEntry* ok = d.find_trace(
      "✓ Connexion réussie ! Modèle Whisper (whisper-large-v3) actif (3 modèles disponibles au total).");
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->color, p.success_box_text);
  bool boxed = false;
  for (const ui::TraceEntry* f : d.find_all(Kind::Frame))
    if (f->fill == p.success_box_fill && f->border == p.success_box_border && f->rect.Contains(ok->rect)) boxed = true;
  EXPECT_TRUE(boxed);
  // Once the message has been taken the job no longer counts as running, and the button has its
  // first text back.
  const ui::TraceEntry* idle = d.find_trace("Tester la connexion à l'API Velis");
  ASSERT_NE(idle, nullptr);
  EXPECT_TRUE(idle->enabled);
}

TEST(ConnectionTest, TextsAndCounts) {
  struct Case {
    ModelListOutcome outcome;
    ApiTestResult result;
  };
  std::vector<std::string> many(250, "m");
  // The search is for lower-case "whisper" anywhere in a name, in list order: big-whisper wins
  // over the later whisper-a, whereas Whisper-X and WHISPER do not match and give the general text
  // with the count 2.
  const std::vector<Case> cases = {
      {{false, {}, "Clé API refusée (401)."}, {false, "Clé API refusée (401)."}},
      {{true, {"whisper-large-v3"}, ""},
       {true, "Connexion réussie ! Modèle Whisper (whisper-large-v3) actif (1 modèles disponibles au total)."}},
      {{true, {"audio-x", "big-whisper", "whisper-a"}, ""},
       {true, "Connexion réussie ! Modèle Whisper (big-whisper) actif (3 modèles disponibles au total)."}},
      {{true, {"Whisper-X", "WHISPER"}, ""}, {true, "Connexion réussie ! 2 modèle(s) trouvé(s) sur l'API Velis."}},
      {{true, {}, ""}, {true, "Connexion réussie ! 0 modèle(s) trouvé(s) sur l'API Velis."}},
      {{true, many, ""}, {true, "Connexion réussie ! 250 modèle(s) trouvé(s) sur l'API Velis."}},
      {{true, {"%s whisper %n"}, ""},
       {true, "Connexion réussie ! Modèle Whisper (%s whisper %n) actif (1 modèles disponibles au total)."}},
  };
  for (const Case& c : cases) {
    FakeSystem fs;
    Job<ApiTestResult> job;
    int calls = 0;
    // The lambdas capture by reference, which holds because run_workers() runs them within the
    // same iteration, while c and calls are alive.
    job.start(fs.sys, [&] {
      return run_connection_test("k", "u", [&](const std::string& key, const std::string& url) {
        ++calls;
        EXPECT_EQ(key, "k");
        EXPECT_EQ(url, "u");
        return c.outcome;
      });
    });
    fs.run_workers();
    EXPECT_EQ(calls, 1);
    // Read from the channel itself and not through poll(), so that the second try_recv() below can
    // show that nothing follows.
    std::optional<ApiTestResult> got = job.rx->try_recv();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->ok, c.result.ok);
    EXPECT_EQ(got->text, c.result.text);
    EXPECT_FALSE(job.rx->try_recv()) << "exactly one message";
  }
}

TEST(ConnectionTest, ClosedWindowDropsTheMessage) {
  // The window closes while its test runs: the worker still runs to its end on what it took with
  // it, touches nothing of the window's (the sanitizers see any use after the free), and its
  // result has nowhere to go.
  FakeSystem fs;
  fs.models_answer = ModelListOutcome{true, {"whisper"}, ""};
  // Held by pointer so that it can be destroyed halfway through the test, while fs, which the
  // worker still calls, lives on.
  auto app = std::make_unique<SettingsApp>();
  app->sys = &fs.sys;
  app->config.api_key = " sk-test ";
  app->config.api_url = "https://api.example.test/v1";
  start_connection_test(*app);
  ASSERT_TRUE(app->connection_test.job.running());
  ASSERT_EQ(fs.spawned.size(), 1u);
  ASSERT_TRUE(fs.model_requests.empty()) << "the request belongs to the worker";
  app.reset();  // the window goes, and its receiving end with it
  EXPECT_EQ(fs.run_workers(), 1u);
  EXPECT_EQ(fs.model_requests,
            (std::vector<std::pair<std::string, std::string>>{{"sk-test", "https://api.example.test/v1"}}));
  // The wake comes even though the message was dropped.
  EXPECT_EQ(fs.wakes, 1);
}

TEST_F(ApiKeyTab, OutsideTextsInTheBoxDrawLiterally) {
  for (bool ok : {true, false}) {
    // "%s%n" would be interpreted if the text were used as a format string, and ImGui hides what
    // follows "##" in a label. An exact match in the trace, 100,000 letters included, rules out
    // both.
    app.connection_test.result = ApiTestResult{ok, "%s%n ## " + std::string(100000, 'x')};
    frame();
    EXPECT_NE(d.find_trace(std::string(ok ? "✓ " : "⚠ ") + app.connection_test.result->text), nullptr);
    EXPECT_TRUE(d.duplicate_ids().empty());
  }
}

TEST_F(ApiKeyTab, BothThemesDrawWithoutClashes) {
  for (const char* t : {"dark", "light"}) {
    app.config.theme = t;
    apply_theme_visuals(t);
    // Visible key and running test are switched together, so two frames per theme cover both
    // states of the field and of the button.
    for (bool shown : {false, true}) {
      app.show_api_key = shown;
      if (shown)
        app.connection_test.job.rx = make_channel<ApiTestResult>().second;  // a test running
      else
        app.connection_test.job.rx.reset();
      frame();
      EXPECT_TRUE(d.duplicate_ids().empty()) << t;
    }
  }
  // None of these frames, including those with a test running, asks for a timed repaint.
  EXPECT_TRUE(fs.repaints.empty());
}

}  // namespace
