// The history tab through the headless driver: the filter field, the entry cards and their
// buttons, the clear-all button, the empty and no-match boxes, and hostile entry texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ui/driver.h"
#include "ui/settings_fixture.h"
#include "ui/history_rows.h"
#include "ui/page.h"
#include "ui/settings_app.h"

namespace {

using uitest::Driver;
using Kind = ui::TraceEntry::Kind;

const std::vector<HistoryEntry> kList = {
    {"05/03 à 14:07", "Bonjour le Monde"},
    {"05/03 à 09:15", "Réunion équipe demain"},
    {"04/03 à 14:59", "Compte rendu"},
    {"04/03 à 11:00", "Liste de courses"},
};

// The window opened on the history tab, its list loaded from the fake file.
struct HistoryTab : uitest::SettingsFixture {
  HistoryTab() : SettingsFixture(ImVec2(980, 4000)) {
    fake.history_file = kList;
    open(SettingsTab::History);
  }

  // The window again on a display of another height (one ImGui context at a time).
  void use_display(ImVec2 size) {
    driver.reset();
    driver = std::make_unique<Driver>(size);
  }

  void draw() {
    frame();
    EXPECT_TRUE(driver->duplicate_ids().empty());
  }

  std::vector<const ui::TraceEntry*> all(Kind kind, std::string_view text) const {
    std::vector<const ui::TraceEntry*> out;
    for (const ui::TraceEntry* e : driver->find_all(kind))
      if (e->text == text) out.push_back(e);
    return out;
  }
  size_t cards_shown() const { return all(Kind::Button, "Supprimer").size(); }

  // Draws, then clicks the `nth` button with that text across the next frames.
  void click(std::string_view text, size_t nth = 0) {
    draw();
    const std::vector<const ui::TraceEntry*> found = all(Kind::Button, text);
    ASSERT_LT(nth, found.size()) << "no button " << text << " #" << nth;
    driver->move_mouse(found[nth]->rect.GetCenter());
    driver->mouse_button(true);
    driver->mouse_button(false);
    draw();  // hover + press
    draw();  // release: the click
  }
};

TEST_F(HistoryTab, EveryEntryHasItsCardStampAndText) {
  draw();
  EXPECT_EQ(cards_shown(), kList.size());
  const ThemePalette p = theme_palette("dark");
  for (const HistoryEntry& e : kList) {
    const ui::TraceEntry* stamp = driver->find_trace("• " + e.timestamp);
    ASSERT_NE(stamp, nullptr) << e.timestamp;
    EXPECT_EQ(stamp->color, p.muted_text);
    EXPECT_TRUE(stamp->strong);
    EXPECT_EQ(stamp->size, 11.5f);
    const ui::TraceEntry* text = driver->find_trace(e.text);
    ASSERT_NE(text, nullptr) << e.text;
    EXPECT_EQ(text->color, p.text);
    EXPECT_EQ(text->size, 13.0f);
    EXPECT_GT(text->rect.Min.y, stamp->rect.Max.y);  // below its header
  }
  // On screen: time stamp, free space, "Copier", "Supprimer".
  const ui::TraceEntry* copy = all(Kind::Button, "Copier")[0];
  const ui::TraceEntry* del = all(Kind::Button, "Supprimer")[0];
  EXPECT_LT(copy->rect.Max.x, del->rect.Min.x);
  EXPECT_EQ(del->color, p.error);
  EXPECT_EQ(copy->color, p.text);
  const ui::TraceEntry* clear = driver->find_trace("Effacer tout l'historique");
  ASSERT_NE(clear, nullptr);
  EXPECT_EQ(clear->color, p.error);
  EXPECT_EQ(driver->find_trace("Aucune dictée enregistrée"), nullptr);
  EXPECT_EQ(driver->find_trace("Effacer"), nullptr);  // the filter's reset only with a filter
}

TEST_F(HistoryTab, FilterCases) {
  struct Case {
    const char* filter;
    std::vector<size_t> shown;
  } cases[] = {
      {"", {0, 1, 2, 3}},
      {"   ", {0, 1, 2, 3}},     // blanks only: every entry
      {"  MONDE ", {0}},         // capitals and blanks around
      {"ÉQUIPE", {1}},
      {"à 14", {0, 2}},          // the hour of the stamp
      {"04/03", {2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    app().history_view.filter = c.filter;
    draw();
    EXPECT_EQ(cards_shown(), c.shown.size());
    for (size_t i = 0; i < kList.size(); ++i) {
      const bool want = std::find(c.shown.begin(), c.shown.end(), i) != c.shown.end();
      EXPECT_EQ(driver->find_trace(kList[i].text) != nullptr, want) << kList[i].text;
    }
    EXPECT_EQ(driver->find_trace("Aucune dictée ne correspond à votre recherche."), nullptr);
    EXPECT_EQ(app().history_view.filter, c.filter);  // the field's own text is not changed
  }
}

TEST_F(HistoryTab, TypedFilterNarrowsTheListAndMarksNothingUnsaved) {
  draw();
  const ui::TraceEntry* field = driver->find_trace("history_filter");
  ASSERT_NE(field, nullptr);
  driver->move_mouse(field->rect.GetCenter());
  driver->mouse_button(true);
  driver->mouse_button(false);
  draw();
  draw();
  driver->type("Courses");
  draw();
  draw();
  EXPECT_EQ(app().history_view.filter, "Courses");
  EXPECT_FALSE(app().dirty);
  EXPECT_EQ(cards_shown(), 1u);
  EXPECT_NE(driver->find_trace("Liste de courses"), nullptr);
}

TEST_F(HistoryTab, NoMatchBoxAndResetBringTheListBack) {
  app().history_view.filter = "zzz";
  draw();
  EXPECT_EQ(cards_shown(), 0u);
  const ui::TraceEntry* box = driver->find_trace("Aucune dictée ne correspond à votre recherche.");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->color, theme_palette("dark").muted_text);
  click("Effacer");
  EXPECT_EQ(app().history_view.filter, "");
  draw();
  EXPECT_EQ(cards_shown(), kList.size());
  EXPECT_EQ(driver->find_trace("Aucune dictée ne correspond à votre recherche."), nullptr);
}

TEST_F(HistoryTab, DeleteThroughAFilterRemovesThatEntryOfTheFileAsItIsNow) {
  // The tray instance added a dictation since the window loaded its list.
  const HistoryEntry added{"05/03 à 15:30", "Compte rendu"};  // same text as the chosen one
  fake.history_file.insert(fake.history_file.begin(), added);
  app().history_view.filter = "compte";
  draw();
  ASSERT_EQ(cards_shown(), 1u);  // only the third entry of the window's list
  click("Supprimer");
  EXPECT_NE(std::find(fake.events.begin(), fake.events.end(), "remove_history 2"), fake.events.end());
  const std::vector<HistoryEntry> want = {added, kList[0], kList[1], kList[3]};
  EXPECT_EQ(fake.history_file, want);
  EXPECT_EQ(app().history_view.entries, want);  // the file's current list, the new dictation included
  EXPECT_EQ(app().status, "Entrée supprimée de l'historique.");
  EXPECT_EQ(app().history_view.filter, "compte");
  draw();
  EXPECT_EQ(cards_shown(), 1u);  // the added entry matches the filter too
  EXPECT_NE(driver->find_trace("• 05/03 à 15:30"), nullptr);
}

TEST_F(HistoryTab, DeleteOfAnEntryNoLongerInTheFileStillReports) {
  fake.history_file.erase(fake.history_file.begin() + 1);
  click("Supprimer", 1);
  EXPECT_EQ(app().history_view.entries, fake.history_file);
  EXPECT_EQ(fake.history_file.size(), kList.size() - 1);
  EXPECT_EQ(app().status, "Entrée supprimée de l'historique.");
}

// A removal or clear that did not reach the file says so, and the list shown is what the file
// holds: the window's own list when the file could not be read, else the file's list (with what
// the tray added meanwhile) without the removal.
TEST_F(HistoryTab, ChangesThatDidNotReachTheFileGiveTheirErrorAndTheFilesList) {
  const std::string held = "Le processus ne peut pas accéder au fichier car ce fichier est utilisé par un autre "
                           "processus. (os error 32)";
  const std::string full = "Espace insuffisant sur le disque. (os error 112)";
  const HistoryEntry added{"05/03 à 15:30", "Ajoutée par la barre des tâches"};
  struct Case {
    const char* name;
    const char* button;
    bool held;  // else the write fails
    std::string status;
    std::vector<HistoryEntry> shown;
  };
  const Case cases[] = {
      {"remove, file held", "Supprimer", true,
       "Erreur : l'entrée n'a pas été supprimée de l'historique : " + held, kList},
      {"remove, write fails", "Supprimer", false,
       "Erreur : l'entrée n'a pas été supprimée de l'historique : " + full,
       {added, kList[0], kList[1], kList[2], kList[3]}},
      {"clear, file held", "Effacer tout l'historique", true, "Erreur : l'historique n'a pas été effacé : " + held,
       kList},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app().history_view.entries = kList;
    app().status.reset();
    fake.history_file = kList;
    fake.history_file.insert(fake.history_file.begin(), added);
    const std::vector<HistoryEntry> stored = fake.history_file;
    fake.history_held.reset();
    fake.history_write_error.reset();
    if (c.held)
      fake.history_held = held;
    else
      fake.history_write_error = full;
    click(c.button);
    EXPECT_EQ(fake.history_file, stored);
    EXPECT_EQ(app().history_view.entries, c.shown);
    EXPECT_EQ(app().status, c.status);
    draw();
    EXPECT_EQ(cards_shown(), c.shown.size());
  }
}

TEST_F(HistoryTab, CopyPutsTheShownTextOnTheClipboard) {
  fake.history_file[1].text = "changé dans le fichier";  // the window's list is what is copied
  click("Copier", 1);
  EXPECT_EQ(fake.clipboard_writes, std::vector<std::string>{kList[1].text});
  EXPECT_EQ(fake.clipboard, kList[1].text);
  EXPECT_EQ(app().status, "Texte de la dictée copié dans le presse-papier !");
}

TEST_F(HistoryTab, CopyFailuresGiveTheErrorStatus) {
  app().history_view.entries[0].text = "";  // a file edited by hand
  click("Copier", 0);
  EXPECT_TRUE(fake.clipboard_writes.empty());  // the clipboard is left alone
  EXPECT_EQ(app().status, "Erreur : impossible de copier dans le presse-papier.");

  app().status.reset();
  fake.clipboard_writable = false;
  click("Copier", 1);
  EXPECT_EQ(fake.clipboard_writes, std::vector<std::string>{kList[1].text});
  EXPECT_EQ(app().status, "Erreur : impossible de copier dans le presse-papier.");
}

TEST_F(HistoryTab, ClearAllEmptiesFileAndListThenShowsTheEmptyBox) {
  app().history_view.filter = "monde";
  click("Effacer tout l'historique");
  EXPECT_NE(std::find(fake.events.begin(), fake.events.end(), "clear_history"), fake.events.end());
  EXPECT_TRUE(fake.history_file.empty());
  EXPECT_TRUE(app().history_view.entries.empty());
  EXPECT_EQ(app().status, "Historique effacé !");
  draw();
  EXPECT_NE(driver->find_trace("Aucune dictée enregistrée"), nullptr);
  EXPECT_EQ(driver->find_trace("Effacer tout l'historique"), nullptr);
  EXPECT_EQ(driver->find_trace("Filtrer :"), nullptr);
}

TEST_F(HistoryTab, EmptyHistoryShowsHeadingAndEmptyBoxOnly) {
  app().history_view.entries.clear();
  draw();
  const ThemePalette p = theme_palette("dark");
  const ui::TraceEntry* heading = driver->find_trace("HISTORIQUE DES DICTÉES RÉCENTES");
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(heading->color, p.muted_text);
  const ui::TraceEntry* title = driver->find_trace("Aucune dictée enregistrée");
  ASSERT_NE(title, nullptr);
  EXPECT_TRUE(title->strong);
  EXPECT_EQ(title->size, 14.0f);
  EXPECT_NE(driver->find_trace("Vos 20 dernières dictées vocales apparaîtront ici automatiquement avec un bouton "
                              "pour les recopier."),
            nullptr);
  EXPECT_EQ(driver->find_trace("Effacer tout l'historique"), nullptr);
  EXPECT_EQ(driver->find_trace("Filtrer :"), nullptr);
  EXPECT_EQ(driver->find_trace("history_filter"), nullptr);
  EXPECT_EQ(cards_shown(), 0u);
}

// The empty-list and no-match boxes: every text sits in the middle of its card, whatever the
// window's width.
TEST_F(HistoryTab, EmptyAndNoMatchBoxesAreCentredInTheirCard) {
  const std::string description = "Vos 20 dernières dictées vocales apparaîtront ici automatiquement avec un bouton "
                                  "pour les recopier.";
  struct Case {
    const char* name;
    bool empty;
    std::vector<std::string> texts;
  } cases[] = {
      {"empty list", true, {"Aucune dictée enregistrée", description}},
      {"no match", false, {"Aucune dictée ne correspond à votre recherche."}},
  };
  for (float width : {980.0f, 1400.0f}) {
    use_display(ImVec2(width, 900));
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width));
      app().history_view.entries = c.empty ? std::vector<HistoryEntry>{} : kList;
      app().history_view.filter = c.empty ? "" : "zzz";
      draw();
      for (const std::string& text : c.texts) {
        const ui::TraceEntry* t = driver->find_trace(text);
        ASSERT_NE(t, nullptr) << text;
        // The card is the innermost frame around the text.
        const ui::TraceEntry* card = nullptr;
        for (const ui::TraceEntry* f : driver->find_all(Kind::Frame))
          if (f->rect.Contains(t->rect) && (!card || card->rect.Contains(f->rect))) card = f;
        ASSERT_NE(card, nullptr) << text;
        EXPECT_GT(card->rect.GetWidth(), t->rect.GetWidth() + 100) << text;  // a card, not a tight box
        EXPECT_NEAR(t->rect.GetCenter().x, card->rect.GetCenter().x, 1.0f) << text;
      }
    }
  }
}

TEST_F(HistoryTab, BothThemes) {
  for (const char* theme : {"light", "dark", "Light"}) {
    SCOPED_TRACE(theme);
    app().config.theme = theme;
    draw();
    const ThemePalette p = theme_palette(theme);
    const ui::TraceEntry* del = all(Kind::Button, "Supprimer")[0];
    EXPECT_EQ(del->fill, p.neutral_fill);
    EXPECT_EQ(del->border, p.border);
    EXPECT_EQ(del->color, p.error);
  }
}

TEST_F(HistoryTab, HostileEntriesAreDrawnLiterally) {
  std::vector<HistoryEntry> list;
  for (int i = 0; i < 20; ++i) {
    std::string text = "%s%n ## ###" + std::to_string(i) + " %d\n";
    while (text.size() < 10000) text += "%s ## mot ";
    text.resize(10000);
    list.push_back({"%s ## " + std::to_string(i), text});
  }
  app().history_view.entries = list;
  fake.history_file = list;
  use_display(ImVec2(980, 60000));  // every wrapped card on screen
  draw();
  ASSERT_EQ(cards_shown(), 20u);
  for (const HistoryEntry& e : list) {
    EXPECT_NE(driver->find_trace(e.text), nullptr);
    EXPECT_NE(driver->find_trace("• " + e.timestamp), nullptr);
  }
  // Twenty pairs of buttons, each with an ID of its own.
  std::vector<ImGuiID> ids;
  for (const ui::TraceEntry* e : all(Kind::Button, "Supprimer")) ids.push_back(e->id);
  for (const ui::TraceEntry* e : all(Kind::Button, "Copier")) ids.push_back(e->id);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
  click("Copier", 19);
  ASSERT_EQ(fake.clipboard_writes.size(), 1u);
  EXPECT_TRUE(fake.clipboard_writes[0] == list[19].text);
  click("Supprimer", 19);
  ASSERT_EQ(app().history_view.entries.size(), 19u);
  EXPECT_TRUE(app().history_view.entries.back() == list[18]);
}

}  // namespace
