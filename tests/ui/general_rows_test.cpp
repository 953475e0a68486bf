// The general tab's appearance, behaviour, language and duration rows through the frame update:
// one save per change, nothing for a click on the current choice, odd stored values.
#include <gtest/gtest.h>

#include "general_fixture.h"
#include "ui/general_rows.h"

namespace {

using Kind = ui::TraceEntry::Kind;

// Works through the rows in one open window, so each flip is checked against the settings left by
// the flips before it. That is why the checks compare with values read just before each click
// instead of fixed ones.
TEST_F(GeneralPage, EachToggleFlipSavesOnceInItsOwnFrame) {
  open();
  const std::vector<const ui::TraceEntry*> boxes = all(Kind::Checkbox);
  // The six behaviour rows, then the manual model check box.
  ASSERT_GE(boxes.size(), 7u);
  for (size_t i = 0; i < BEHAVIOUR_ROWS.size(); ++i) {
    const BehaviourRow& row = BEHAVIOUR_ROWS[i];
    SCOPED_TRACE(row.title);
    // The row's pointer to member picks the same setting in the live config and, further down, in
    // the written copy. A box wired to another row's setting therefore fails here even if its
    // drawing is right.
    const bool before = app->config.*row.field;
    const size_t saves_before = saves();
    click(Kind::Checkbox, row.id);
    EXPECT_EQ(app->config.*row.field, !before);
    // Fatal on purpose: without the expected write, the back() calls below could read an empty
    // list.
    ASSERT_EQ(saves(), saves_before + 1);  // within the click's frame
    EXPECT_EQ(fs.writes.back().*row.field, !before);
    EXPECT_EQ(fs.pipe_commands.back(), "reload");
    frames(3);
    EXPECT_EQ(saves(), saves_before + 1);  // drawing the card again saves nothing
  }
  // Autostart reached the registry tool at its save.
  EXPECT_EQ(fs.reg_calls.back()[0], app->config.autostart ? "add" : "delete");
}

TEST_F(GeneralPage, BehaviourRowsInOrderWithTheirTexts) {
  open();
  const ThemePalette p = palette();
  float last_y = 0;
  for (const BehaviourRow& row : BEHAVIOUR_ROWS) {
    const ui::TraceEntry* title = label(row.title);
    const ui::TraceEntry* desc = label(row.description);
    const ui::TraceEntry* box = find(Kind::Checkbox, row.id);
    ASSERT_TRUE(title && desc && box) << row.title;
    EXPECT_GT(title->rect.Min.y, last_y) << row.title;
    last_y = title->rect.Min.y;
    EXPECT_EQ(title->size, 13.5f);
    EXPECT_TRUE(title->strong);
    EXPECT_EQ(title->color, p.text);
    EXPECT_EQ(desc->size, 11.5f);
    EXPECT_EQ(desc->color, p.muted_text);
    EXPECT_GT(box->rect.Min.x, title->rect.Max.x);  // the box at the right end
  }
  EXPECT_NE(label("Convertir « point », « virgule », « à la ligne »... en symboles et sauts de ligne"), nullptr);
}

TEST_F(GeneralPage, ThemeButtons) {
  struct Case {
    std::string stored;
    const char* click;
    size_t saves;
    std::string after;
  };
  for (const Case& c : std::vector<Case>{{"light", "Sombre", 1, "dark"},
                                         {"light", "Clair", 0, "light"},
                                         {"dark", "Sombre", 0, "dark"},
                                         {"dark", "Clair", 1, "light"},
                                         {"Light", "Sombre", 0, "Light"},
                                         {"Light", "Clair", 1, "light"},
                                         {"", "Clair", 1, "light"}}) {
    SCOPED_TRACE(c.stored + " / " + c.click);
    fs.writes.clear();
    fs.stored.theme = c.stored;
    open();
    const ThemePalette p = palette();
    const bool light = c.stored == "light";
    const ui::TraceEntry* clair = button("Clair");
    const ui::TraceEntry* sombre = button("Sombre");
    ASSERT_TRUE(clair && sombre);
    EXPECT_LT(sombre->rect.Max.x, clair->rect.Min.x);  // "Clair" ends the row
    const ui::TraceEntry* selected = light ? clair : sombre;
    const ui::TraceEntry* other = light ? sombre : clair;
    EXPECT_EQ(selected->fill, p.accent);
    EXPECT_EQ(selected->color, ui::WHITE);
    EXPECT_EQ(other->fill, p.neutral_fill);
    EXPECT_EQ(other->color, p.text);
    EXPECT_EQ(other->border, p.border);
    EXPECT_EQ(selected->size, 12.5f);
    EXPECT_TRUE(selected->strong);
    click_button(c.click);
    EXPECT_EQ(saves(), c.saves);
    EXPECT_EQ(app->config.theme, c.after);
  }
}

TEST_F(GeneralPage, LanguageButtons) {
  struct Case {
    std::string stored;
    const char* click;
    size_t saves;
    std::string after;
  };
  for (const Case& c : std::vector<Case>{{"fr", "Français", 0, "fr"},
                                         {"fr", "Anglais", 1, "en"},
                                         {"", "Auto (Détection)", 0, ""},
                                         {"es", "Auto (Détection)", 1, ""},
                                         {"de", "Français", 1, "fr"},
                                         {" fr", "Espagnol", 1, "es"}}) {
    SCOPED_TRACE("'" + c.stored + "' / " + c.click);
    fs.writes.clear();
    fs.stored.language = c.stored;
    open();
    const ThemePalette p = palette();
    float last_x = 1e9f;
    for (const LanguageChoice& choice : LANGUAGE_CHOICES) {
      const ui::TraceEntry* b = button(choice.text);
      ASSERT_NE(b, nullptr) << choice.text;
      EXPECT_LT(b->rect.Max.x, last_x) << choice.text;  // right to left
      last_x = b->rect.Min.x;
      const bool selected = c.stored == choice.code;
      EXPECT_EQ(b->fill, selected ? p.accent : p.neutral_fill) << choice.text;
      EXPECT_EQ(b->color, selected ? ui::WHITE : p.text) << choice.text;
    }
    click_button(c.click);
    EXPECT_EQ(saves(), c.saves);
    EXPECT_EQ(app->config.language, c.after);
    if (c.saves) EXPECT_EQ(fs.writes.back().language, c.after);
  }
}

TEST_F(GeneralPage, DurationButtons) {
  struct Case {
    uint32_t stored;
    const char* click;
    size_t saves;
    uint32_t after;
  };
  for (const Case& c : std::vector<Case>{{300, "5 min", 0, 300},
                                         {300, "10 min", 1, 600},
                                         {600, "2 min", 1, 120},
                                         {900, "2 min", 1, 120},
                                         {900, "10 min", 1, 600}}) {
    SCOPED_TRACE(std::to_string(c.stored) + " / " + c.click);
    fs.writes.clear();
    fs.stored.max_recording_secs = c.stored;
    open();
    const ThemePalette p = palette();
    const ui::TraceEntry* two = button("2 min");
    const ui::TraceEntry* five = button("5 min");
    const ui::TraceEntry* ten = button("10 min");
    ASSERT_TRUE(two && five && ten);
    EXPECT_LT(two->rect.Max.x, five->rect.Min.x);
    EXPECT_LT(five->rect.Max.x, ten->rect.Min.x);
    for (const DurationChoice& choice : MAX_DURATION_CHOICES)
      EXPECT_EQ(button(choice.text)->fill, c.stored == choice.seconds ? p.accent : p.neutral_fill) << choice.text;
    EXPECT_EQ(label("Durée maximale par dictée")->size, 13.0f);
    click_button(c.click);
    EXPECT_EQ(saves(), c.saves);
    EXPECT_EQ(app->config.max_recording_secs, c.after);
  }
}

TEST_F(GeneralPage, DrawnInBothThemesWithoutClash) {
  for (const char* theme : {"dark", "light"}) {
    fs.stored.theme = theme;
    fs.stored.api_key = "sk-test";
    open();
    frames(2);
    // ImGui tells widgets apart by ID, so two sharing one would mix up their hover and click
    // state.
    EXPECT_TRUE(d->duplicate_ids().empty()) << theme;
    for (const char* heading : {"APPARENCE DE L'INTERFACE", "COMPORTEMENT & RETOURS", "MICROPHONE D'ENREGISTREMENT",
                                "MODÈLE D'INTELLIGENCE ARTIFICIELLE", "LANGUE DE TRANSCRIPTION"})
      EXPECT_NE(label(heading), nullptr) << heading;
  }
}

TEST_F(GeneralPage, IdleFramesRequestNoRepaint) {
  open();
  // Drops the requests made while opening, so that only the three idle frames are judged. A
  // request in each frame would keep the window redrawing without end.
  fs.repaints.clear();
  frames(3);
  EXPECT_TRUE(fs.repaints.empty());
}

}  // namespace
