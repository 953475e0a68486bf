/*
 * Checks the fixed parts behind the tray icon: the table of menu items with the event each one
 * posts, the way back from a chosen menu id to such an event, the picture and texts of each state,
 * and the filtering of mouse clicks. Clicks pass two stages: the button and event kind decide
 * whether an event counts at all, then ToggleDebounce thins those that count into toggles. Times
 * are offsets from a fixed start, so no test sleeps or reads a clock.
 */
#include "core/tray_menu.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/dispatcher.h"

namespace {

using namespace std::chrono_literals;

// Some literals are split, as in "\xA9" "e", because a hex escape takes every hex digit that
// follows it: joined, the "e" would become part of the escape.
TEST(TrayMenu, ItemsInOrderWithTheirIconsEventsAndSeparators) {
  struct Want {
    const char* text;
    MenuIcon icon;
    bool enabled, separator_before;
    AppEventKind kind;
    const char* tab;
  } want[] = {
      {"D\xC3\xA9marrer dict\xC3\xA9" "e", MenuIcon::MicIdle, true, false, AppEventKind::Toggle, ""},
      {"R\xC3\xA9" "essayer la derni\xC3\xA8re dict\xC3\xA9" "e", MenuIcon::MicIdle, false, false, AppEventKind::Retry, ""},
      {"Historique des dict\xC3\xA9" "es...", MenuIcon::Clipboard, true, true, AppEventKind::OpenSettings, "history"},
      {"Copier le dernier texte", MenuIcon::Clipboard, true, false, AppEventKind::CopyLast, ""},
      {"Modifier la cl\xC3\xA9 API...", MenuIcon::Key, true, true, AppEventKind::OpenSettings, "key"},
      {"Raccourci clavier...", MenuIcon::Keyboard, true, false, AppEventKind::OpenSettings, "hotkey"},
      {"Param\xC3\xA8tres...", MenuIcon::Tools, true, false, AppEventKind::OpenSettings, "settings"},
      {"\xC3\x80 propos", MenuIcon::Info, true, false, AppEventKind::About, ""},
      {"Quitter", MenuIcon::Exit, true, true, AppEventKind::Quit, ""},
  };
  // The bound comes from the header, not from want, so a change to the menu needs the same change
  // in the rows above.
  for (size_t i = 0; i < TRAY_MENU_ITEMS; ++i) {
    const TrayMenuItemSpec& s = TRAY_MENU[i];
    EXPECT_STREQ(s.text, want[i].text) << i;
    EXPECT_EQ(s.icon, want[i].icon) << i;
    EXPECT_EQ(s.enabled_at_start, want[i].enabled) << i;
    EXPECT_EQ(s.separator_before, want[i].separator_before) << i;
    AppEvent e = tray_menu_event(i);
    EXPECT_EQ(e.kind, want[i].kind) << i;
    EXPECT_EQ(e.tab, want[i].tab) << i;
  }
}

TEST(TrayMenu, ChosenIdMatchesTheFirstEqualIdOrNothing) {
  // Ids stand in menu order and the position selects the event: "17" is at index 6, the settings
  // item, and "19" at index 8, the quit item.
  const std::array<std::string, TRAY_MENU_ITEMS> ids = {"11", "12", "13", "14", "15", "16", "17", "18", "19"};
  auto settings = match_menu_event(ids, "17");
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->kind, AppEventKind::OpenSettings);
  EXPECT_EQ(settings->tab, "settings");
  EXPECT_EQ(match_menu_event(ids, "19")->kind, AppEventKind::Quit);
  EXPECT_EQ(match_menu_event(ids, "11")->kind, AppEventKind::Toggle);
  // "1" begins every id in the list and still matches nothing, so whole ids are compared, not
  // prefixes.
  EXPECT_FALSE(match_menu_event(ids, "1"));
  EXPECT_FALSE(match_menu_event(ids, "0"));
  EXPECT_FALSE(match_menu_event(ids, ""));
}

TEST(TrayMenu, LooksOfEachState) {
  TrayLook idle = tray_look_idle("f8");
  EXPECT_EQ(idle.picture, "idle");
  EXPECT_EQ(idle.tooltip, "Parlora - Pr\xC3\xAAt (f8)");
  EXPECT_EQ(idle.first_item_text, "D\xC3\xA9marrer dict\xC3\xA9" "e");
  EXPECT_EQ(idle.first_item_icon, MenuIcon::MicIdle);
  EXPECT_EQ(idle_tooltip("<ctrl>+<alt>+<space>"), "Parlora - Pr\xC3\xAAt (<ctrl>+<alt>+<space>)");

  TrayLook rec = tray_look_recording();
  EXPECT_EQ(rec.picture, "recording");
  EXPECT_EQ(rec.tooltip, "Parlora - Enregistrement en cours...");
  EXPECT_EQ(rec.first_item_text, "Arr\xC3\xAAter et transcrire");
  EXPECT_EQ(rec.first_item_icon, MenuIcon::MicRecording);

  // Both states share picture and item text and differ only in the tooltip, checked after the
  // loop.
  for (const TrayLook& t : {tray_look_transcribing(), tray_look_retrying()}) {
    EXPECT_EQ(t.picture, "transcribing");
    EXPECT_EQ(t.first_item_text, "Transcription en cours...");
    EXPECT_FALSE(t.first_item_icon);  // the icon stays as it was
  }
  EXPECT_EQ(tray_look_transcribing().tooltip, "Parlora - Transcription Velis...");
  EXPECT_EQ(tray_look_retrying().tooltip, "Parlora - Nouvelle tentative...");
}

TEST(TrayClicks, OnlyLeftPressAndReleaseCount) {
  struct Case {
    TrayButton b;
    TrayEventKind k;
    bool counts;
  } cases[] = {{TrayButton::Left, TrayEventKind::Down, true},          {TrayButton::Left, TrayEventKind::Up, true},
               {TrayButton::Left, TrayEventKind::DoubleClick, false},  {TrayButton::Left, TrayEventKind::Move, false},
               {TrayButton::Right, TrayEventKind::Down, false},        {TrayButton::Right, TrayEventKind::Up, false},
               {TrayButton::Middle, TrayEventKind::Up, false}};
  for (const Case& c : cases) EXPECT_EQ(tray_event_counts({c.b, c.k}), c.counts) << int(c.b) << "/" << int(c.k);
}

// Toggles posted for a timed sequence of tray events, from a debounce that starts at t0.
int toggles(std::initializer_list<std::pair<std::chrono::milliseconds, TrayEvent>> events) {
  const Clock::time_point t0{};
  // Each call gets a fresh debounce, so one sequence can't affect the next.
  ToggleDebounce debounce(t0);
  int n = 0;
  for (auto& [at, e] : events) {
    // Events are fed in list order with their own times, so a sequence must be written in
    // ascending time.
    auto ev = tray_click_event(e, debounce, t0 + at);
    if (ev) {
      EXPECT_EQ(ev->kind, AppEventKind::Toggle);
      ++n;
    }
  }
  return n;
}

TEST(TrayClicks, DebounceOf400Ms) {
  const TrayEvent down{TrayButton::Left, TrayEventKind::Down}, up{TrayButton::Left, TrayEventKind::Up};
  const TrayEvent dbl{TrayButton::Left, TrayEventKind::DoubleClick}, right{TrayButton::Right, TrayEventKind::Up};
  EXPECT_EQ(toggles({{0ms, down}}), 1);                                    // the first click right at start
  EXPECT_EQ(toggles({{1000ms, down}, {1080ms, up}}), 1);                   // one quick click
  // The first press toggles at 1000; the others come 80, 300 and 380 ms later, all inside the 400
  // ms window.
  EXPECT_EQ(toggles({{1000ms, down}, {1080ms, up}, {1300ms, down}, {1380ms, up}}), 1);  // two, 300 ms apart
  // Together with the next case this fixes the bound: 399 ms after a toggle is too early, exactly
  // 400 ms is enough.
  EXPECT_EQ(toggles({{1000ms, down}, {1399ms, up}}), 1);
  EXPECT_EQ(toggles({{1000ms, down}, {1400ms, up}}), 2);                   // a release held 400 ms counts again
  EXPECT_EQ(toggles({{1000ms, down}, {1500ms, down}, {2000ms, up}}), 3);
  EXPECT_EQ(toggles({{1000ms, right}, {1100ms, down}}), 1);                // the right click did not arm it
  // The release comes 450 ms after the toggle at 1000 but only 350 ms after the double click, so a
  // count of two shows that the double click did not restart the window.
  EXPECT_EQ(toggles({{1000ms, down}, {1100ms, dbl}, {1450ms, up}}), 2);    // double clicks are ignored
}

}  // namespace
