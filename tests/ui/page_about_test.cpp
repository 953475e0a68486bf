// The about tab through the headless driver: header, bullets, the two link buttons, the update
// row with its disabled state while checking, the outcome lines, and hostile changelogs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/endpoints.h"
#include "ui/about_rows.h"
#include "ui/driver.h"
#include "ui/settings_fixture.h"
#include "ui/page.h"
#include "ui/settings_app.h"

namespace {

using uitest::Driver;
using Kind = ui::TraceEntry::Kind;

// The version and the newer flag are independent here: the caller decides what the check
// concluded, and no version numbers are compared. The current version is fixed at 3.1.0, which the
// expected lines repeat.
UpdateCheckOutcome manifest(const char* version, bool newer, std::string changelog = "") {
  UpdateCheckOutcome o;
  o.ok = true;
  o.info.current_version = "3.1.0";
  o.info.version = version;
  o.info.changelog = std::move(changelog);
  o.info.is_newer = newer;
  return o;
}

// The window opened on the about tab; its frame update polls the update channel.
struct AboutTab : uitest::SettingsFixture {
  // The source of the expected colours. It has to match the theme the window is drawn with, so a
  // test that changes the theme reloads it.
  ThemePalette p = theme_palette("dark");

  AboutTab() {
    open(SettingsTab::About);
    fake.run_workers();  // the device listing started at opening
    frame();
    // Wakes from the opening are forgotten, so a test that counts them sees just those of its own
    // update check.
    fake.wakes = 0;
  }

  // Each frame drawn this way is also checked for two widgets with the same ID, which ImGui would
  // confuse when one is clicked.
  void draw() {
    frame();
    EXPECT_TRUE(driver->duplicate_ids().empty());
  }

  // A failed ASSERT leaves only this helper; the calling test goes on and fails again at its own
  // checks.
  void click(std::string_view text) { ASSERT_TRUE(SettingsFixture::click(text)) << "nothing drawn with " << text; }

  // Every label drawn below the update button and above the status bar, in drawing order.
  std::vector<const ui::TraceEntry*> outcome_lines() const {
    std::vector<const ui::TraceEntry*> out;
    const ui::TraceEntry* button = nullptr;
    // The button is searched for under both captions, because its text changes while a check runs.
    for (const ui::TraceEntry* b : driver->find_all(Kind::Button))
      if (b->text == "Vérifier maintenant" || b->text == "Vérification...") button = b;
    if (!button) return out;
    // The save button marks where the status bar lies. With its top at 600, a label that starts at
    // 588 or lower belongs to the bar and is left out. If the button is not drawn, there is no
    // lower limit.
    const ui::TraceEntry* save = driver->find_trace("Enregistrer la configuration");
    for (const ui::TraceEntry* l : driver->find_all(Kind::Label))
      if (l->rect.Min.y >= button->rect.Max.y && (!save || l->rect.Min.y < save->rect.Min.y - 12)) out.push_back(l);
    return out;
  }
};

TEST_F(AboutTab, HeaderBulletsAndButtons) {
  draw();
  const ui::TraceEntry* title = driver->find_trace("Parlora v3.1.0 — Dictée Vocale Souveraine");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->size, 16.0f);
  EXPECT_TRUE(title->strong);
  EXPECT_EQ(title->color, p.text);
  const ui::TraceEntry* tagline = driver->find_trace(ABOUT_TAGLINE);
  ASSERT_NE(tagline, nullptr);
  EXPECT_EQ(tagline->size, 12.0f);
  EXPECT_EQ(tagline->color, p.muted_text);
  EXPECT_GT(tagline->rect.Min.y, title->rect.Min.y);
  // y moves down the page: it starts at the bottom of the tagline and then takes the top of each
  // bullet, so every comparison checks the order against the element before it.
  float y = tagline->rect.Max.y;
  for (const char* bullet : ABOUT_BULLETS) {
    const ui::TraceEntry* b = driver->find_trace(bullet);
    ASSERT_NE(b, nullptr) << bullet;
    EXPECT_EQ(b->size, ui::BODY_SIZE);
    EXPECT_FALSE(b->strong);
    EXPECT_EQ(b->color, p.text);
    EXPECT_GT(b->rect.Min.y, y);  // in order, top to bottom
    y = b->rect.Min.y;
  }
  const ui::TraceEntry* site = driver->find_trace("Visiter la page sur Quarvel");
  const ui::TraceEntry* log = driver->find_trace("Ouvrir le journal (logs)");
  ASSERT_TRUE(site && log);
  EXPECT_EQ(site->fill, p.accent);
  EXPECT_EQ(site->border, p.accent_border);
  EXPECT_EQ(site->color, ui::WHITE);
  EXPECT_EQ(log->fill, p.neutral_fill);
  EXPECT_EQ(log->border, p.border);
  EXPECT_LT(site->rect.Max.x, log->rect.Min.x);
  // y now holds the top of the last bullet, so the buttons are checked to come after the whole
  // list.
  EXPECT_GT(site->rect.Min.y, y);
  // Before any check the updates card holds only its row.
  ASSERT_NE(driver->find_trace("Recherche de mise à jour"), nullptr);
  EXPECT_TRUE(outcome_lines().empty());
}

TEST_F(AboutTab, SiteButtonOpensTheHomePage) {
  click("Visiter la page sur Quarvel");
  // Comparing the whole list also proves that the click opened one address and no second one.
  EXPECT_EQ(fake.opened, std::vector<std::string>{WEB_SITE_URL});
  // rfind with position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(std::string(WEB_SITE_URL).rfind("https://", 0), 0u);
}

// When the file is missing, the click logs one line and opens the path; when it exists, the click
// opens it and leaves its content alone.
TEST_F(AboutTab, LogButtonWritesTheLineOnlyWhenTheFileIsMissing) {
  fake.log_exists = false;
  click("Ouvrir le journal (logs)");
  EXPECT_EQ(fake.log_lines,
            (std::vector<std::pair<std::string, std::string>>{{"INFO", "Ouverture du journal depuis les paramètres."}}));
  EXPECT_EQ(fake.opened, std::vector<std::string>{fake.log_path});

  // The records are emptied so that the second half sees only what its own click did.
  fake.log_lines.clear();
  fake.opened.clear();
  fake.log_exists = true;
  click("Ouvrir le journal (logs)");
  EXPECT_TRUE(fake.log_lines.empty());
  EXPECT_EQ(fake.opened, std::vector<std::string>{fake.log_path});
}

TEST_F(AboutTab, ButtonIsDisabledWhileCheckingThenTheOutcomeShows) {
  // The answer is set before the click, but the worker stays in the fake's list until run_workers,
  // which lets the test look at the window in the middle of a check.
  fake.update_answer = manifest("3.2.0", true, "Corrections");
  click("Vérifier maintenant");
  EXPECT_TRUE(app().update_check.job.running());
  ASSERT_EQ(fake.spawned.size(), 1u);
  draw();
  const ui::TraceEntry* busy = driver->find_trace("Vérification...");
  ASSERT_NE(busy, nullptr);
  EXPECT_FALSE(busy->enabled);
  EXPECT_EQ(driver->find_trace("Vérifier maintenant"), nullptr);
  EXPECT_TRUE(outcome_lines().empty());  // nothing follows the row while a check runs
  click("Vérification...");              // a disabled button starts nothing
  EXPECT_EQ(fake.spawned.size(), 1u);

  EXPECT_EQ(fake.run_workers(), 1u);
  EXPECT_EQ(fake.wakes, 1);  // the worker wakes the window after its send
  // The worker has sent its result, but the window takes it up in its frame update, so a frame
  // must pass before the job counts as finished.
  draw();
  EXPECT_FALSE(app().update_check.job.running());
  const ui::TraceEntry* again = driver->find_trace("Vérifier maintenant");
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->enabled);
  const auto lines = outcome_lines();
  // The size is asserted first because the lines below index into the list.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]->text, "★ Nouvelle version disponible : v3.2.0 (actuelle : v3.1.0)");
  EXPECT_EQ(lines[1]->text, "Corrections");

  // A new check clears the outcome at once.
  fake.update_answer = manifest("3.1.0", false);
  click("Vérifier maintenant");
  // Checked right after the click, before the worker has run: the old outcome goes when the new
  // check starts, not when its answer arrives.
  EXPECT_FALSE(app().update_check.result);
  EXPECT_TRUE(outcome_lines().empty());
  fake.run_workers();
  draw();
  ASSERT_EQ(outcome_lines().size(), 1u);
  EXPECT_EQ(outcome_lines()[0]->text, "✓ Parlora est à jour (version v3.1.0)");
}

TEST_F(AboutTab, OutcomeLines) {
  UpdateCheckOutcome unreachable;
  unreachable.error = "Impossible de joindre le serveur de mise à jour : connexion refusée";
  struct Case {
    const char* name;
    UpdateCheckOutcome outcome;
    std::vector<std::string> lines;
    // The colour of the first line; a changelog line below it has the muted colour in every case.
    uint32_t color;
  } cases[] = {
      {"equal", manifest("3.1.0", false), {"✓ Parlora est à jour (version v3.1.0)"}, p.success},
      {"lower", manifest("3.0.9", false), {"✓ Parlora est à jour (version v3.1.0)"}, p.success},
      {"higher", manifest("3.2.0", true), {"★ Nouvelle version disponible : v3.2.0 (actuelle : v3.1.0)"}, p.accent},
      {"higher with changelog",
       manifest("4.0", true, "Nouveautés"),
       {"★ Nouvelle version disponible : v4.0 (actuelle : v3.1.0)", "Nouveautés"},
       p.accent},
      {"error",
       unreachable,
       {"⚠ Impossible de vérifier : Impossible de joindre le serveur de mise à jour : connexion refusée"},
       p.error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The result is put in place directly, without a worker, so these cases test the drawing
    // alone.
    app().update_check.result = c.outcome;
    draw();
    const auto lines = outcome_lines();
    ASSERT_EQ(lines.size(), c.lines.size());
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i]->text, c.lines[i]);
    EXPECT_EQ(lines[0]->color, c.color);
    if (lines.size() == 2) {
      EXPECT_EQ(lines[1]->color, p.muted_text);
      EXPECT_EQ(lines[1]->size, 11.5f);
    }
  }
}

TEST_F(AboutTab, HostileChangelogsAreDrawnLiterally) {
  std::string huge;
  while (huge.size() < 1000000) huge += "%s%n ## ###id %d ";
  // A hex escape in C++ runs on as long as hex digits follow, so each one here is followed by
  // another kind of character. Inserting a letter from a to f after one would change its value.
  std::string control = "a\x01\x02\x07\x1b[31m\r\n\tb\x7f%s";
  // The NUL is appended by itself because a string built from a literal stops at the first one.
  // The text after it shows whether the drawing goes by length or ends at the NUL.
  control.push_back('\0');
  control += "après NUL";
  for (const std::string& changelog : {huge, control}) {
    // The trace names the case by its size; printing the text would put a megabyte into the log.
    SCOPED_TRACE(changelog.size());
    app().update_check.result = manifest("9.9.9", true, changelog);
    draw();
    draw();
    const auto lines = outcome_lines();
    ASSERT_EQ(lines.size(), 2u);
    // The traced text must equal the changelog to the last byte: no format directive expanded,
    // nothing cut at "##", nothing lost after the NUL.
    EXPECT_EQ(lines[1]->text, changelog);
  }
}

TEST_F(AboutTab, BothThemes) {
  for (const char* theme : {"light", "dark"}) {
    app().config.theme = theme;
    // Reloaded together with the window's theme; otherwise the light window would be compared with
    // dark colours.
    p = theme_palette(theme);
    app().update_check.result = manifest("3.2.0", true, "x");
    draw();
    const ui::TraceEntry* site = driver->find_trace("Visiter la page sur Quarvel");
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(site->fill, p.accent);
  }
}

}  // namespace
