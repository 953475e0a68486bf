// Where the settings window opens: inside the monitor's work area at any scale, at its wanted
// size where that fits, never below its minimum where the minimum fits.
#include <gtest/gtest.h>

#include <vector>

#include "ui/window_rules.h"

namespace {

// Outer px of an inner size in logical px at `scale`, with a frame like Windows 10's at that
// scale (8 px sides and bottom, a 31 px caption, both scaled).
ScreenSize outer(int inner_w, int inner_h, double scale) {
  // Adding 0.5 before the cut rounds to the nearest pixel. At 1.25 the sides are 10 px and the
  // caption 38.75, so 39.
  const int side = int(8 * scale + 0.5), caption = int(31 * scale + 0.5);
  return ScreenSize{int(inner_w * scale + 0.5) + 2 * side, int(inner_h * scale + 0.5) + side + caption};
}

// The rectangle of size `s` with its top left corner at the given point; right and bottom are one
// past the last pixel.
ScreenRect at(int left, int top, ScreenSize s) { return ScreenRect{left, top, left + s.width, top + s.height}; }

// Each case gives a wanted rectangle, a minimum size and a work area, and the one rectangle that
// fit_in_work_area must return for them.
TEST(WindowPlacement, TheOpeningRectangleFitsTheWorkArea) {
  struct Case {
    const char* what;
    ScreenRect wanted;
    ScreenSize minimum;
    ScreenRect work;
    ScreenRect expected;
  };
  // With the frame added, 996x759 wanted and 896x619 at least.
  const ScreenSize at100 = outer(980, 720, 1.0), min100 = outer(880, 580, 1.0);
  // 1245x949 wanted and 1120x774 at least, so a work area 728 px high can't hold even the minimum.
  const ScreenSize at125 = outer(980, 720, 1.25), min125 = outer(880, 580, 1.25);
  // 1494x1139 wanted and 1344x929 at least: a work area 1040 px high is too low for the first but
  // not for the second.
  const ScreenSize at150 = outer(980, 720, 1.5), min150 = outer(880, 580, 1.5);
  // Size is settled before position. The window placed at (600, 300) would end at 1596 and 1059,
  // past 1280 and 770, yet its 996x759 fits, so it only moves, to (284, 11). Where the wanted size
  // doesn't fit, the side that is too long takes the work area's length and the other keeps its
  // own.
  const Case cases[] = {
      {"100 % on 1280x800 above a 30 px taskbar: as wanted", at(26, 6, at100), min100, {0, 0, 1280, 770},
       at(26, 6, at100)},
      {"125 % on 1366x768: as tall as the work area (the minimum does not fit), moved to its top",
       at(80, 60, at125), min125, {0, 0, 1366, 728}, {80, 0, 80 + at125.width, 728}},
      {"150 % on 1920x1080: as tall as the work area, above its minimum", at(200, 100, at150), min150,
       {0, 0, 1920, 1040}, {200, 0, 200 + at150.width, 1040}},
      {"fits, but placed past the right and bottom edges: moved in, not shrunk", at(600, 300, at100), min100,
       {0, 0, 1280, 770}, at(1280 - at100.width, 770 - at100.height, at100)},
      {"placed before the left and top edges of a work area below a top taskbar", at(-50, 10, at100), min100,
       {0, 40, 1280, 800}, at(0, 40, at100)},
      {"a monitor left of the primary one (negative coordinates)", at(-300, 100, at100), min100,
       {-1920, 0, 0, 1040}, at(-at100.width, 100, at100)},
      {"a work area smaller than the minimum both ways: the whole work area", at(10, 10, at150), min150,
       {0, 0, 1024, 560}, {0, 0, 1024, 560}},
      {"wanted below the minimum: grown to the minimum", at(100, 100, ScreenSize{400, 300}), min100,
       {0, 0, 1920, 1040}, at(100, 100, min100)},
  };
  for (const Case& c : cases) {
    const ScreenRect got = fit_in_work_area(c.wanted, c.minimum, c.work);
    EXPECT_EQ(got, c.expected) << c.what << ": got " << got.left << "," << got.top << " " << got.width() << "x"
                               << got.height();
    // Checked apart from the expected rectangle, so a table entry that itself lies outside its
    // work area fails too.
    EXPECT_GE(got.left, c.work.left) << c.what;
    EXPECT_GE(got.top, c.work.top) << c.what;
    EXPECT_LE(got.right, c.work.right) << c.what;
    EXPECT_LE(got.bottom, c.work.bottom) << c.what;
  }
}

// Width and height are limited separately: 1120x774 in a 1366x728 area keeps its width and loses
// only height.
TEST(WindowPlacement, TheMinimumHoldsWhereItFits) {
  const ScreenSize min125 = outer(880, 580, 1.25);
  EXPECT_EQ(fit_minimum(min125, {0, 0, 1920, 1040}), min125);
  // The parentheses keep the macro from splitting its arguments at the comma inside the braces.
  EXPECT_EQ(fit_minimum(min125, {0, 0, 1366, 728}), (ScreenSize{min125.width, 728}));
  EXPECT_EQ(fit_minimum(min125, {0, 0, 1024, 560}), (ScreenSize{1024, 560}));
  // An empty work area gives an empty minimum, not the one asked for.
  EXPECT_EQ(fit_minimum(min125, {0, 0, 0, 0}), (ScreenSize{0, 0}));
}

}  // namespace

namespace {

// A key sequence as the window sees it: key presses (with the capture state at each) and the
// system's menu requests (SC_KEYMENU), each with whether the window refuses it.
struct Step {
  // Repeat is a key press sent again while the key is held, which the test passes on as a repeat.
  enum { Press, Repeat, Menu } what;
  bool capturing;
  bool refused = false;  // Menu: expected answer
};

// A menu request is refused if a capture is on when it comes, or was on at the last press that
// wasn't a repeat. The second condition is needed because a capture can end with the press while
// the menu is asked for only at the release.
TEST(SystemMenuKeys, ACaptureKeepsTheMenuShutOutsideItDoesNot) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  // In the F10 cases the menu comes with the capture already off and must still be refused;
  // repeats in between must not overwrite what the first press recorded. Only a new press outside
  // a capture gives the menu back.
  const Case cases[] = {
      {"a lone Alt while capturing: press, then the menu asked at its release",
       {{Step::Press, true}, {Step::Menu, true, true}}},
      {"Alt+Space while capturing: the menu asked at Space's press",
       {{Step::Press, true}, {Step::Press, true}, {Step::Menu, true, true}}},
      {"F10 while capturing: the capture ends with the press, the menu is asked at the release",
       {{Step::Press, true}, {Step::Menu, false, true}}},
      {"F10 held while capturing: its repeats after the capture ended change nothing",
       {{Step::Press, true}, {Step::Repeat, false}, {Step::Repeat, false}, {Step::Menu, false, true}}},
      {"no capture: Alt, F10 and Alt+Space open the menu",
       {{Step::Press, false}, {Step::Menu, false, false}, {Step::Press, false}, {Step::Press, false},
        {Step::Menu, false, false}}},
      {"after a capture ended, the next press gives the menu back",
       {{Step::Press, true}, {Step::Menu, false, true}, {Step::Press, false}, {Step::Menu, false, false}}},
      {"a capture armed after the press (a click on the capture button between)",
       {{Step::Press, false}, {Step::Menu, true, true}}},
  };
  for (const Case& c : cases) {
    // One object for the whole sequence, since each answer depends on the presses before it; a new
    // one for each case.
    SystemMenuKeys keys;
    int n = 0;
    for (const Step& s : c.steps) {
      ++n;
      if (s.what == Step::Menu)
        EXPECT_EQ(keys.refuse_menu(s.capturing), s.refused) << c.what << ", step " << n;
      else
        keys.key_pressed(s.what == Step::Repeat, s.capturing);
    }
  }
}

}  // namespace
