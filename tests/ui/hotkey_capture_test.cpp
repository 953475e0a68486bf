// The capture listener's callback over a sequence of hook events, and the key caps.
#include "ui/hotkey_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Windows virtual-key codes. The left and right variants of a modifier have codes of their own,
// which the listener has to fold into one flag.
constexpr uint32_t LCTRL = 162, RCTRL = 163, LALT = 164, RALT = 165, LSHIFT = 160, RSHIFT = 161, LWIN = 91,
                   RWIN = 92, ESC = 27, SPACE = 32, LEFT = 37, F8 = 119, F9 = 120, F13 = 124, OEM_102 = 226,
                   NUMPAD1 = 97, BACKSPACE = 8;

// Letters and digits can be passed as characters, such as down('D'), because their virtual-key
// codes equal the ASCII codes of the capitals and digits.
HotkeyEvent down(uint32_t vk) { return {HotkeyEvent::Kind::Press, vk}; }
HotkeyEvent up(uint32_t vk) { return {HotkeyEvent::Kind::Release, vk}; }
HotkeyEvent mouse() { return {HotkeyEvent::Kind::Mouse, 0}; }

// A listener state with a live channel, counting wakes.
struct Listener {
  Receiver<std::string> rx;
  CaptureListenerState state;
  int wakes = 0;

  Listener() {
    auto [tx, r] = make_channel<std::string>();
    // The receiver has to outlive the constructor: left in the local, it would be destroyed on
    // return and the channel would have no receiving end.
    rx = std::move(r);
    state.tx = std::move(tx);
    state.capture_armed = std::make_shared<std::atomic<bool>>(false);
    // Captures this, so a Listener must stay where it was built; a copy's wake would still count
    // on the original.
    state.wake = [this] { ++wakes; };
  }
  void arm() { state.capture_armed->store(true); }
  bool armed() const { return state.capture_armed->load(); }
  void feed(const std::vector<HotkeyEvent>& events) {
    for (const HotkeyEvent& e : events) on_capture_key_event(state, e);
  }
  // Drains the channel, so each call returns only what was sent since the previous one, in order
  // of sending.
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    while (auto m = rx.try_recv()) out.push_back(*m);
    return out;
  }
};

// The name becomes the test's suffix, so it must be unique in the table and made of letters and
// digits only.
struct CaptureCase {
  const char* name;
  std::vector<HotkeyEvent> before_arming;  // fed while disarmed
  std::vector<HotkeyEvent> armed;          // fed after arming
  std::vector<std::string> sent;
  bool still_armed;
};

class CaptureTable : public ::testing::TestWithParam<CaptureCase> {};

TEST_P(CaptureTable, SendsWhatTheEventsMake) {
  const CaptureCase& c = GetParam();
  Listener l;
  l.feed(c.before_arming);
  EXPECT_TRUE(l.sent().empty()) << "nothing is sent while disarmed";
  l.arm();
  l.feed(c.armed);
  EXPECT_EQ(l.sent(), c.sent);
  EXPECT_EQ(l.armed(), c.still_armed);
  // Counted since construction, so a wake during the disarmed events would fail here too.
  EXPECT_EQ(l.wakes, static_cast<int>(c.sent.size())) << "one wake per send";
}

// Modifiers are written as ctrl, alt, shift, super whatever the order of pressing. In the
// shared-flag case, left shift sets the flag and the release of right shift clears it, so 'A'
// gives plain "a". Escape is sent without the held shift. A key with no name sends nothing and
// leaves the listener armed, so left arrow then F9 still gives "f9".
INSTANTIATE_TEST_SUITE_P(
    Events, CaptureTable,
    ::testing::Values(
        CaptureCase{"CtrlAltSpace", {}, {down(LCTRL), down(LALT), down(SPACE)}, {"<ctrl>+<alt>+<space>"}, false},
        CaptureCase{"CtrlShiftD", {}, {down(LCTRL), down(LSHIFT), down('D')}, {"<ctrl>+<shift>+d"}, false},
        CaptureCase{"F8Alone", {}, {down(F8)}, {"f8"}, false},
        CaptureCase{"IsoKeyWithCtrl", {}, {down(RCTRL), down(OEM_102)}, {"<ctrl>+<"}, false},
        CaptureCase{"AllModifiersInWrittenOrder",
                    {},
                    {down(RWIN), down(RSHIFT), down(RALT), down(LCTRL), down('7')},
                    {"<ctrl>+<alt>+<shift>+<super>+7"},
                    false},
        // Modifiers held before the arming still count: the flags follow every event.
        CaptureCase{"ModifiersTrackedWhileDisarmed", {down(LCTRL), down(LWIN), down('X')}, {down('K')},
                    {"<ctrl>+<super>+k"}, false},
        CaptureCase{"ReleasedWhileDisarmed", {down(LCTRL), up(LCTRL), down(LALT)}, {down(F9)}, {"<alt>+f9"}, false},
        CaptureCase{"LeftRightModifiersShareAFlag", {}, {down(LSHIFT), up(RSHIFT), down('A')}, {"a"}, false},
        CaptureCase{"EscapeWithShiftHeld", {}, {down(LSHIFT), down(ESC)}, {"escape"}, false},
        CaptureCase{"UnnamedKeysKeepItArmed", {}, {down(LEFT), down(NUMPAD1), down(F13), down(BACKSPACE)}, {}, true},
        CaptureCase{"ArrowThenF9", {}, {down(LEFT), down(F9)}, {"f9"}, false},
        CaptureCase{"OneCombinationPerArming", {}, {down('A'), down('B'), down(ESC), down(F8)}, {"a"}, false},
        CaptureCase{"ReleasesAndMouseDoNothing", {}, {up('A'), mouse(), up(ESC), mouse()}, {}, true},
        CaptureCase{"ModifierAloneSendsNothing", {}, {down(LCTRL), down(LALT), up(LALT)}, {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Both messages wait in the channel until the single drain. In the second round 'B' uses up the
// arming, so 'C' is ignored even with ctrl still held.
TEST(CaptureListener, EachArmingSendsOnceAndTheUiCanDisarm) {
  Listener l;
  l.arm();
  l.feed({down('A')});
  l.arm();
  l.feed({down(LCTRL), down('B'), down('C')});
  EXPECT_EQ(l.sent(), (std::vector<std::string>{"a", "<ctrl>+b"}));

  l.arm();
  l.state.capture_armed->store(false);  // banner click or tab change
  l.feed({down('D')});
  EXPECT_TRUE(l.sent().empty());
  // Still the two wakes of the first two sends: the disarmed press adds none.
  EXPECT_EQ(l.wakes, 2);
}

// The arming is used up although the message reaches nobody, so a send that fails does not leave
// the listener armed.
TEST(CaptureListener, ClosedWindowIgnoresTheFailedSend) {
  Listener l;
  l.rx = Receiver<std::string>();  // the window has dropped its receiving end
  l.arm();
  l.feed({down(F8)});
  EXPECT_FALSE(l.armed());
}

// The flags are positional: ctrl, alt, shift, super. Swapping two would still compile, and these
// mixed patterns would show it.
TEST(WrittenHotkey, SpaceIsBracketedOtherNamesStayAsTheyAre) {
  EXPECT_EQ(written_hotkey(false, false, false, false, "space"), "<space>");
  EXPECT_EQ(written_hotkey(true, false, true, false, "<"), "<ctrl>+<shift>+<");
  EXPECT_EQ(written_hotkey(false, true, false, true, "enter"), "<alt>+<super>+enter");
}

struct CapsCase {
  const char* hotkey;
  std::vector<std::string> caps;
};

class KeyCaps : public ::testing::TestWithParam<CapsCase> {};

TEST_P(KeyCaps, ReadableForm) { EXPECT_EQ(hotkey_key_caps(GetParam().hotkey), GetParam().caps) << GetParam().hotkey; }

INSTANTIATE_TEST_SUITE_P(
    Texts, KeyCaps,
    ::testing::Values(
        CapsCase{"", {"Ctrl", "Alt", "Espace"}}, CapsCase{"+", {"Ctrl", "Alt", "Espace"}},
        CapsCase{" + \t+ ", {"Ctrl", "Alt", "Espace"}}, CapsCase{"<ctrl>+<", {"Ctrl", "< >"}},
        CapsCase{"ctrl+shift+f1", {"Ctrl", "Maj", "F1"}}, CapsCase{"<win>+a", {"Win", "A"}},
        CapsCase{"<ctrl>+<alt>", {"Ctrl", "Alt"}}, CapsCase{"<ctrl>+<alt>+<space>", {"Ctrl", "Alt", "Espace"}},
        CapsCase{"<ctrl>+<shift>+d", {"Ctrl", "Maj", "D"}}, CapsCase{"f8", {"F8"}},
        CapsCase{"altgr+x", {"ALTGR", "X"}}, CapsCase{"<control>+<meta>+<super>", {"Ctrl", "Win", "Win"}},
        CapsCase{"<enter>+<tab>+entree+espace", {"Entrée", "Tab", "Entrée", "Espace"}},
        CapsCase{"ctrl + space", {"Ctrl", "Espace"}}, CapsCase{">+intlbackslash+less", {"< >", "< >", "LESS"}},
        // The replacements are case-sensitive and come before lower-casing.
        CapsCase{"<CTRL>+MAJ", {"<CTRL>", "MAJ"}}, CapsCase{"Ctrl+Shift+é", {"Ctrl", "Maj", "É"}},
        CapsCase{"straße+ǆ", {"STRASSE", "Ǆ"}}, CapsCase{"foo+bar baz", {"FOO", "BAR BAZ"}},
        // Each form is replaced in one left-to-right pass, in table order; what a replacement
        // forms is not replaced again.
        CapsCase{"<<ctrl>>", {"<CTRL>"}}, CapsCase{"<<control>>", {"<CTRL>"}}, CapsCase{"<<alt>>", {"<ALT>"}},
        CapsCase{"<ctrl><ctrl>+<ctrl", {"CTRLCTRL", "<CTRL"}}, CapsCase{"<ctrl<alt>>", {"<CTRLALT>"}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The key caps read the text through the same words as parse_hotkey, but a few words that
// parse_hotkey takes show as typed (upper-cased), and "<win>" and "<meta>" keep their own word,
// which shows only where a replacement forms a new bracketed word.
TEST(KeyCaps, WordsParsedButShownAsTyped) {
  const struct {
    const char* hotkey;
    const char* cap;
    bool ctrl, alt, shift, super;
    const char* key;
  } cases[] = {
      {"altgr", "ALTGR", false, true, false, false, ""},
      {"maj", "MAJ", false, false, true, false, ""},
      {"cmd", "CMD", false, false, false, true, ""},
      {"return", "RETURN", false, false, false, false, "enter"},
      {"less", "LESS", false, false, false, false, "<"},
      {"<win>", "Win", false, false, false, true, ""},
      {"<meta>", "Win", false, false, false, true, ""},
      {"<<win>>", "<WIN>", false, false, false, false, "<super>"},
      {"<<meta>>", "<META>", false, false, false, false, "<super>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hotkey);
    EXPECT_EQ(hotkey_key_caps(c.hotkey), std::vector<std::string>{c.cap});
    const HotkeyState s = parse_hotkey(c.hotkey, "toggle");
    EXPECT_EQ(s.ctrl, c.ctrl);
    EXPECT_EQ(s.alt, c.alt);
    EXPECT_EQ(s.shift, c.shift);
    EXPECT_EQ(s.super, c.super);
    EXPECT_EQ(s.trigger_key, c.key);
  }
}

TEST(KeyCaps, LongTextsAndInvalidBytes) {
  std::string long_key(10000, 'x');
  ASSERT_EQ(hotkey_key_caps(long_key), std::vector<std::string>{std::string(10000, 'X')});

  std::string many;
  for (int i = 0; i < 5000; ++i) many += "a+";
  std::vector<std::string> caps = hotkey_key_caps(many);
  EXPECT_EQ(caps.size(), 5000u);
  EXPECT_EQ(caps.back(), "A");

  EXPECT_EQ(hotkey_key_caps(std::string(10000, '+')), (std::vector<std::string>{"Ctrl", "Alt", "Espace"}));

  // A megabyte of bracketed forms (a pasted text): every form still becomes its cap.
  std::string dense;
  for (int i = 0; i < 40000; ++i) dense += "<ctrl>+<space>+<Tab>+";
  dense += "f8";
  caps = hotkey_key_caps(dense);
  ASSERT_EQ(caps.size(), 120001u);
  EXPECT_EQ(caps[0], "Ctrl");
  EXPECT_EQ(caps[1], "Espace");
  EXPECT_EQ(caps[2], "<TAB>");
  EXPECT_EQ(caps[119998], "Espace");
  EXPECT_EQ(caps.back(), "F8");
  EXPECT_EQ(hotkey_key_caps("ctrl+\xff"), (std::vector<std::string>{"Ctrl", "\xEF\xBF\xBD"}));
}

}  // namespace
