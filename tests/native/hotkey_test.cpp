// Hotkey text, key names and the hook callback's timing and modifier rules.
#include "core/hotkey.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using namespace std::chrono_literals;

// One row of input and the expected state. An empty key means that the text named modifiers only,
// or nothing.
struct ParseCase {
  const char* text;
  const char* mode;
  bool ctrl, alt, shift, super;
  const char* key;
  bool ptt;
};

TEST(ParseHotkey, Table) {
  const ParseCase cases[] = {
      {"<ctrl>+<alt>+<space>", "toggle", true, true, false, false, "space", false},
      {"<ctrl>+<", "toggle", true, false, false, false, "<", false},
      {"f8", "toggle", false, false, false, false, "f8", false},
      {"Ctrl + Shift + D", "toggle", true, false, true, false, "d", false},
      // Upper-case brackets are not forms: "<ctrl>" is then a key, replaced by "a".
      {"<CTRL>+a", "toggle", false, false, false, false, "a", false},
      {"ctrl+a+b", "toggle", true, false, false, false, "b", false},
      {"ctrl+alt", "toggle", true, true, false, false, "", false},
      {"altgr+e", "toggle", false, true, false, false, "e", false},
      {"maj+f1", "toggle", false, false, true, false, "f1", false},
      {"entree", "toggle", false, false, false, false, "enter", false},
      {"return", "toggle", false, false, false, false, "enter", false},
      {"<enter>", "toggle", false, false, false, false, "enter", false},
      {"win+espace", "hold", false, false, false, true, "space", true},
      {"<meta>+<tab>", "hold", false, false, false, true, "tab", true},
      {"cmd+less", "toggle", false, false, false, true, "<", false},
      {"super+>", "toggle", false, false, false, true, "<", false},
      {"control+intlbackslash", "toggle", true, false, false, false, "<", false},
      {"ctrl+ctrl+<control>+x", "toggle", true, false, false, false, "x", false},
      {"  ++ alt ++ É ", "toggle", false, true, false, false, "é", false},
      {"", "toggle", false, false, false, false, "", false},
      {"ctrl+space", "Hold", true, false, false, false, "space", false},
      {"ctrl+space", "hold ", true, false, false, false, "space", false},
      {"ctrl+space", "", true, false, false, false, "space", false},
      // One left-to-right pass per form, in table order: what a replacement forms stays.
      {"<<ctrl>>", "toggle", false, false, false, false, "<ctrl>", false},
      {"<<control>>", "toggle", false, false, false, false, "<ctrl>", false},
      {"<<win>>+<<meta>>", "toggle", false, false, false, false, "<super>", false},
      {"<ctrl><ctrl>+<ctrl", "toggle", false, false, false, false, "<ctrl", false},
      {"<alt>+<ctrl<alt>>", "toggle", false, true, false, false, "<ctrlalt>", false},
  };
  for (const ParseCase& c : cases) {
    HotkeyState s = parse_hotkey(c.text, c.mode);
    SCOPED_TRACE(std::string("hotkey \"") + c.text + "\" mode \"" + c.mode + "\"");
    EXPECT_EQ(s.ctrl, c.ctrl);
    EXPECT_EQ(s.alt, c.alt);
    EXPECT_EQ(s.shift, c.shift);
    EXPECT_EQ(s.super, c.super);
    EXPECT_EQ(s.trigger_key, c.key);
    EXPECT_EQ(s.push_to_talk, c.ptt);
    EXPECT_EQ(s.hotkey_text, c.text);
  }
}

TEST(ReplaceAllCopy, LeftToRightWithoutOverlap) {
  struct Case {
    const char* text;
    const char* from;
    const char* to;
    const char* out;
  } cases[] = {{"", "<ctrl>", "ctrl", ""},           {"<ctrl>", "<ctrl>", "ctrl", "ctrl"},
               {"a<ctrl>b<ctrl>", "<ctrl>", "c", "acbc"}, {"aaaa", "aa", "a", "aa"},
               {"aaa", "aa", "b", "ba"},             {"<<ctrl>>", "<ctrl>", "ctrl", "<ctrl>"},
               {"abc", "", "x", "abc"},              {"abab", "ab", "", ""},
               {"é<alt>é", "<alt>", "alt", "éalté"}, {"<ALT>", "<alt>", "alt", "<ALT>"}};
  for (const Case& c : cases) EXPECT_EQ(replace_all_copy(c.text, c.from, c.to), c.out) << c.text;
}

TEST(ParseHotkey, AMegabyteOfFormsIsReadWhole) {
  std::string text;
  for (int i = 0; i < 50000; ++i) text += "<ctrl>+<alt>+<space>+";
  text += "<win>+f9";
  const HotkeyState s = parse_hotkey(text, "hold");
  EXPECT_TRUE(s.ctrl && s.alt && s.super && s.push_to_talk);
  EXPECT_FALSE(s.shift);
  EXPECT_EQ(s.trigger_key, "f9");
  EXPECT_EQ(s.hotkey_text, text);
}

TEST(SplitHotkeyTokens, TrimsUnicodeSpaceAndSkipsEmptyPieces) {
  // The literal is split before "Alt" because a hex escape takes every hex digit that follows:
  // "\xA0Alt" would read the A as part of the escape. The pieces keep their case here;
  // parse_hotkey lowers it.
  EXPECT_EQ(split_hotkey_tokens(" Ctrl +\xC2\xA0" "Alt\t+ +Space\xE2\x80\x83"),
            (std::vector<std::string>{"Ctrl", "Alt", "Space"}));
  EXPECT_TRUE(split_hotkey_tokens("+ + ").empty());
  EXPECT_EQ(split_hotkey_tokens("a"), std::vector<std::string>{"a"});
}

TEST(KeyName, Table) {
  // The rows probe both sides of each range: 111 and 124 around the function keys, 47 and 58
  // around the digits, 64 and 91 around the letters. Three different codes share the name "<".
  struct K {
    uint32_t vk;
    const char* name;  // nullptr: none
  } cases[] = {{112, "f1"}, {123, "f12"}, {124, nullptr}, {111, nullptr}, {13, "enter"}, {32, "space"},
               {9, "tab"},  {48, "0"},    {57, "9"},      {65, "a"},      {90, "z"},     {192, "<"},
               {226, "<"},  {94, "<"},    {27, nullptr},  {162, nullptr}, {91, nullptr}, {37, nullptr},
               {96, nullptr}, {186, nullptr}, {47, nullptr}, {58, nullptr}, {64, nullptr}, {91, nullptr}};
  for (const K& c : cases) {
    auto n = key_name(c.vk);
    if (c.name) {
      ASSERT_TRUE(n.has_value()) << c.vk;
      EXPECT_EQ(*n, c.name) << c.vk;
    } else {
      EXPECT_FALSE(n.has_value()) << c.vk;
    }
  }
}

// Virtual keys used below.
constexpr uint32_t LCTRL = 162, RCTRL = 163, LALT = 164, RALT = 165, LSHIFT = 160, LWIN = 91;
constexpr uint32_t SPACE = 32, ESC = 27, KEY_A = 65, KEY_D = 68;

// Drives the matcher with invented times: every event carries its offset from t0, so the debounce
// and stale-modifier rules are tested without sleeping.
class Matcher : public ::testing::Test {
 protected:
  // Builds a new matcher, so held modifiers, a running hold and the debounce time from earlier
  // events are gone. The recording flag is not touched.
  void use(const char* hotkey, const char* mode) {
    shared = std::make_shared<SharedHotkey>(parse_hotkey(hotkey, mode));
    m = make_hotkey_matcher(shared, recording, t0);
  }
  // Gives only the posted event; tests that also need the log line call on_hotkey_event
  // themselves.
  std::optional<AppEventKind> press(uint32_t vk, HotkeyClock::duration at) {
    return on_hotkey_event(m, {HotkeyEvent::Kind::Press, vk}, t0 + at).post;
  }
  std::optional<AppEventKind> release(uint32_t vk, HotkeyClock::duration at) {
    return on_hotkey_event(m, {HotkeyEvent::Kind::Release, vk}, t0 + at).post;
  }
  // The offset keeps the start time distinct from a default-constructed time point.
  HotkeyClock::time_point t0 = HotkeyClock::time_point() + 1000s;
  // Shared with the matcher. No recorder runs here, so the flag changes only when a test stores to
  // it, whatever Start or Stop was posted.
  std::shared_ptr<std::atomic<bool>> recording = std::make_shared<std::atomic<bool>>(false);
  // The matcher holds the same object, so a replace() here reaches it without a new matcher.
  std::shared_ptr<SharedHotkey> shared;
  HotkeyMatcher m;
};

TEST_F(Matcher, ToggleNeedsExactlyTheHotkeysModifiers) {
  use("<ctrl>+<alt>+<space>", "toggle");
  EXPECT_EQ(press(SPACE, 0s), std::nullopt);  // no modifier held
  EXPECT_EQ(press(LCTRL, 1s), std::nullopt);
  EXPECT_EQ(press(RALT, 1s), std::nullopt);   // AltGr counts as Alt
  EXPECT_EQ(press(LSHIFT, 1s), std::nullopt);
  EXPECT_EQ(press(SPACE, 2s), std::nullopt);  // Shift too: no match
  EXPECT_EQ(release(LSHIFT, 3s), std::nullopt);
  // Once Shift is released, exactly Ctrl and Alt are held and the same key matches.
  EXPECT_EQ(press(SPACE, 4s), AppEventKind::Toggle);
  EXPECT_EQ(press(KEY_A, 5s), std::nullopt);  // another key
}

TEST_F(Matcher, ToggleDebounceAndAutoRepeat) {
  use("ctrl+space", "toggle");
  press(RCTRL, 0s);
  EXPECT_EQ(press(SPACE, 1000ms), AppEventKind::Toggle);
  EXPECT_EQ(press(SPACE, 1200ms), std::nullopt);  // 200 ms later
  // A refused press does not restart the 350 ms window. If it did, the press 1 ms later could not
  // be accepted.
  EXPECT_EQ(press(SPACE, 1349ms), std::nullopt);
  EXPECT_EQ(press(SPACE, 1350ms), AppEventKind::Toggle);  // 350 ms after the accepted one
  EXPECT_EQ(press(SPACE, 1750ms), AppEventKind::Toggle);  // 400 ms apart
  // A held key repeating every 30 ms: one Toggle per 350 ms from the last accepted press.
  int toggles = 0;
  // Repeats arrive at multiples of 30 ms, so the first one at or after 350 ms is the twelfth, at
  // 360 ms. The count then starts again from there: 720, 1080, and the next at 1440 lies beyond
  // the last repeat at 1200 ms.
  for (int i = 1; i <= 40; ++i)
    if (press(SPACE, 1750ms + i * 30ms)) ++toggles;
  EXPECT_EQ(toggles, 3);  // at +360, +720, +1080 ms
}

TEST_F(Matcher, FirstPressRightAfterStartIsAccepted) {
  use("f8", "toggle");
  // F1 is 112, so F8 is 119, which is 123 - 4. No time has passed since the matcher was made, and
  // the debounce must not count that start as an earlier press.
  EXPECT_EQ(press(123 - 4, 0ms), AppEventKind::Toggle);  // F8 at the listener's start
}

TEST_F(Matcher, PushToTalkHoldAndRelease) {
  use("ctrl+space", "hold");
  press(LCTRL, 0s);
  EXPECT_EQ(press(SPACE, 1s), AppEventKind::Start);
  // The hold is already active, so the repeats up to 2470 ms post no second Start.
  for (int i = 1; i < 50; ++i) EXPECT_EQ(press(SPACE, 1s + i * 30ms), std::nullopt);  // auto-repeat
  EXPECT_EQ(release(SPACE, 3s), AppEventKind::Stop);
  EXPECT_EQ(release(LCTRL, 3s), std::nullopt);  // second release: nothing
  EXPECT_EQ(release(SPACE, 3s), std::nullopt);
  // No debounce in push-to-talk: a new hold right away starts again.
  press(LCTRL, 3100ms);
  EXPECT_EQ(press(SPACE, 3100ms), AppEventKind::Start);
  // Releasing any modifier ends the hold, even one that is not part of the hotkey.
  press(LWIN, 3200ms);
  // Pressing the extra key left the hold running; it is the release of a modifier that ends it.
  EXPECT_EQ(release(LWIN, 3300ms), AppEventKind::Stop);
  EXPECT_EQ(release(SPACE, 3400ms), std::nullopt);
}

TEST_F(Matcher, PushToTalkReleaseOfModifierFirst) {
  use("ctrl+space", "hold");
  press(LCTRL, 0s);
  EXPECT_EQ(press(SPACE, 0s), AppEventKind::Start);
  // Either part of the hotkey may be let go first. The hold ends once, and the later release of
  // Space finds nothing to stop.
  EXPECT_EQ(release(LCTRL, 1s), AppEventKind::Stop);
  EXPECT_EQ(release(SPACE, 1s), std::nullopt);
}

TEST_F(Matcher, EscapeCancelsOnlyWhileRecordingWithoutModifiers) {
  use("ctrl+space", "hold");
  EXPECT_EQ(press(ESC, 0s), std::nullopt);  // not recording
  // Escape is only considered while this flag is set. It stays set for the rest of the test, even
  // after a Stop is posted.
  recording->store(true);
  press(LCTRL, 1s);
  EXPECT_EQ(press(ESC, 1s), std::nullopt);  // Ctrl held
  EXPECT_EQ(press(SPACE, 2s), AppEventKind::Start);
  release(SPACE, 2s);  // ends the hold (Stop)
  press(SPACE, 3s);    // Ctrl still held: a new hold
  EXPECT_TRUE(m.ptt_active);
  // Ends the second hold and leaves no modifier held, which Escape needs in order to cancel.
  release(LCTRL, 4s);
  HotkeyOutcome out = on_hotkey_event(m, {HotkeyEvent::Kind::Press, ESC}, t0 + 5s);
  EXPECT_EQ(out.post, AppEventKind::Cancel);
  EXPECT_EQ(out.log_line, "[hotkey] Touche Échap pressée : annulation de la dictée en cours");
  EXPECT_FALSE(m.ptt_active);
}

TEST_F(Matcher, EscapeClearsAHoldSoItsReleasePostsNothing) {
  // A hotkey without modifiers lets Escape arrive in the middle of a hold. In the Ctrl+Space case
  // the held Ctrl would block it.
  use("space", "hold");
  recording->store(true);
  EXPECT_EQ(press(SPACE, 0s), AppEventKind::Start);
  EXPECT_EQ(press(ESC, 1s), AppEventKind::Cancel);
  // The cancel has cleared the hold. Otherwise this release would post a Stop after the Cancel.
  EXPECT_EQ(release(SPACE, 2s), std::nullopt);
}

TEST_F(Matcher, StaleModifiersAreClearedAfterMoreThanFifteenSeconds) {
  use("space", "toggle");
  press(LCTRL, 0s);  // its release is never seen
  // Ctrl still counts as held, and a hotkey of Space alone needs no modifier held.
  EXPECT_EQ(press(SPACE, 15s), std::nullopt);  // exactly 15 s: not yet stale
  EXPECT_EQ(press(SPACE, 15s + 1ms), AppEventKind::Toggle);
  // A modifier press counts as a change and is kept.
  press(LALT, 20s);
  // This is 10 s after the Alt press and 15 s after the last Toggle, so neither staleness nor
  // debounce applies: the held Alt is what prevents the match.
  EXPECT_EQ(press(SPACE, 30s), std::nullopt);
}

TEST_F(Matcher, StaleModifiersAreKeptDuringAHold) {
  use("ctrl+space", "hold");
  press(LCTRL, 0s);
  EXPECT_EQ(press(SPACE, 1s), AppEventKind::Start);
  // 40 s without a modifier change is well over the limit, but clearing Ctrl here would forget a
  // key that is still down in the middle of a hold.
  press(SPACE, 40s);  // auto-repeat long after the last modifier change
  EXPECT_TRUE(m.held_ctrl);
  EXPECT_EQ(release(SPACE, 41s), AppEventKind::Stop);
}

TEST_F(Matcher, ReloadTakesEffectAtTheNextPressAndKeepsHeldFlags) {
  use("ctrl+space", "toggle");
  press(LCTRL, 0s);
  // Both key and mode change while Ctrl is down.
  shared->replace(parse_hotkey("ctrl+d", "hold"));
  EXPECT_EQ(press(SPACE, 1s), std::nullopt);
  // Ctrl was pressed under the old hotkey and is not pressed again, so its held flag must survive
  // the reload. The new mode makes this a Start instead of a Toggle.
  HotkeyOutcome out = on_hotkey_event(m, {HotkeyEvent::Kind::Press, KEY_D}, t0 + 2s);
  EXPECT_EQ(out.post, AppEventKind::Start);
  EXPECT_EQ(out.log_line, "[hotkey] Push-to-talk pressé : ctrl+d");
}

TEST_F(Matcher, LogLinesAndMouseEvents) {
  use("<ctrl>+<space>", "toggle");
  press(LCTRL, 0s);
  HotkeyOutcome out = on_hotkey_event(m, {HotkeyEvent::Kind::Press, SPACE}, t0 + 1s);
  EXPECT_EQ(out.log_line, "[hotkey] Raccourci toggle déclenché : <ctrl>+<space>");
  out = on_hotkey_event(m, {HotkeyEvent::Kind::Mouse, 0}, t0 + 2s);
  EXPECT_FALSE(out.post);
  EXPECT_TRUE(out.log_line.empty());
  // The new matcher no longer has Ctrl held, which Space alone needs in order to match.
  use("space", "hold");
  press(SPACE, 0s);
  out = on_hotkey_event(m, {HotkeyEvent::Kind::Release, SPACE}, t0 + 1s);
  EXPECT_EQ(out.log_line, "[hotkey] Push-to-talk relâché : fin de dictée");
}

TEST_F(Matcher, EmptyTriggerKeyNeverMatches) {
  // Two modifiers and no key parse to an empty trigger key.
  use("ctrl+alt", "toggle");
  press(LCTRL, 0s);
  press(LALT, 0s);
  // Many of these codes have no key name, and a missing name must not compare equal to the empty
  // trigger key. One second between presses keeps the debounce from hiding a wrong match.
  for (uint32_t vk = 1; vk < 255; ++vk)
    if (vk != LCTRL && vk != LALT && vk != RCTRL && vk != RALT) EXPECT_EQ(press(vk, 10s + vk * 1s), std::nullopt) << vk;
}

TEST(HotkeyTrigger, ReadsPushToTalkAgain) {
  SharedHotkey h(parse_hotkey("f9", "toggle"));
  EXPECT_EQ(hotkey_trigger_kind(h), AppEventKind::Toggle);
  // The kind follows the mode stored at the moment of the call: hold gives Start, anything else
  // gives Toggle.
  h.replace(parse_hotkey("f9", "hold"));
  EXPECT_EQ(hotkey_trigger_kind(h), AppEventKind::Start);
}

}  // namespace
