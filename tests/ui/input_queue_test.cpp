// The settings window's input queue: a click that Wine delivers between two frames still reaches
// ImGui as a click, and typed characters keep their order and their key.
#include <gtest/gtest.h>

#include <vector>

#include "imgui.h"
#include "ui/input_queue.h"

namespace {

InputEvent move(float x, float y) {
  InputEvent e;
  e.kind = InputEvent::Kind::MouseMove;
  e.x = x;
  e.y = y;
  return e;
}
// Button 0, the default, is ImGui's left button, the one that its widgets answer to. The event
// carries its own position, so a case can press at a place to which no earlier move led.
InputEvent button(bool down, float x, float y, int b = 0) {
  InputEvent e;
  e.kind = InputEvent::Kind::MouseButton;
  e.down = down;
  e.x = x;
  e.y = y;
  e.button = b;
  return e;
}
// The ctrl flag fills only this event's modifiers. A case with Ctrl held therefore passes it on
// the keys pressed meanwhile, and on VK_CONTROL's own press as well.
InputEvent key(int vk, bool down, bool repeat = false, bool ctrl = false) {
  InputEvent e;
  e.kind = InputEvent::Kind::Key;
  e.key = vk;
  e.down = down;
  e.repeat = repeat;
  e.mods.ctrl = ctrl;
  return e;
}
// One UTF-16 unit per event, as WM_CHAR delivers text; a character beyond U+FFFF takes two calls,
// one for each surrogate.
InputEvent ch(uint16_t unit) {
  InputEvent e;
  e.kind = InputEvent::Kind::Char;
  e.utf16 = unit;
  return e;
}

// Each frame's events as a short text: "m" move, "D"/"U" button, "k"/"K" key down/up, "r" repeat, "c" char.
std::vector<std::string> frames_of(InputQueue& q) {
  std::vector<std::string> out;
  // The loop ends only if take_frame removes something from a queue that is not empty; a call that
  // held everything back would hang the test here.
  while (!q.empty()) {
    std::string f;
    for (const InputEvent& e : q.take_frame()) {
      switch (e.kind) {
        case InputEvent::Kind::MouseMove: f += 'm'; break;
        case InputEvent::Kind::MouseButton: f += e.down ? 'D' : 'U'; break;
        // The repeat flag is tested first because a repeat also has down set and would otherwise
        // read as a fresh press.
        case InputEvent::Kind::Key: f += e.repeat ? 'r' : (e.down ? 'k' : 'K'); break;
        case InputEvent::Kind::Char: f += 'c'; break;
        default: f += '?'; break;
      }
    }
    // A frame without events would add an empty string, and so fail the comparison instead of
    // passing unnoticed.
    out.push_back(f);
  }
  return out;
}

// Windows virtual-key codes. Letters need no constant, since their code is the ASCII value of the
// capital: 'A' is 0x41.
constexpr int VK_BACK = 0x08, VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_LEFT = 0x25;

// The cases fix when a change must wait. A press and a release of one mouse button are split over
// two frames, and so are those of Backspace, of Left, or of a letter under Ctrl, because ImGui
// reads them from the state of the frame. A plain letter may go down and up in one frame ("kcK"),
// since its character carries the text.
TEST(InputQueue, AFrameTakesWhatArrivedUnlessImGuiWouldMissAChange) {
  struct Case {
    const char* what;
    std::vector<InputEvent> events;
    std::vector<std::string> frames;
  };
  const Case cases[] = {
      {"a click between two frames", {move(1, 1), button(true, 5, 5), button(false, 5, 5)}, {"mD", "U"}},
      {"moves collapse before a press and wait after it",
       {move(1, 1), move(2, 2), move(3, 3), button(true, 3, 3), move(9, 9), move(12, 12), button(false, 12, 12)},
       {"mD", "mU"}},
      {"typed letters with their characters, all in one frame",
       {key('A', true), ch('a'), key('A', false), key('B', true), ch('b'), key('B', false)}, {"kcKkcK"}},
      {"auto-repeats and their characters, all in one frame",
       {key('A', true), ch('a'), key('A', true, true), ch('a'), key('A', true, true), ch('a')}, {"kcrcrc"}},
      {"a capital: Shift around a letter", {key(VK_SHIFT, true), key('E', true), ch('E'), key('E', false),
                                            key(VK_SHIFT, false), key('T', true), ch('t'), key('T', false)},
       {"kkcKKkcK"}},
      {"Backspace held: its repeats join its press", {key(VK_BACK, true), ch(8), key(VK_BACK, true, true),
                                                     key(VK_BACK, true, true), key(VK_BACK, false)},
       {"kcrr", "K"}},
      {"Backspace twice: each press has a frame", {key(VK_BACK, true), key(VK_BACK, false), key(VK_BACK, true),
                                                  key(VK_BACK, false)},
       {"k", "K", "k", "K"}},
      {"a letter typed after Backspace waits for the frame after it",
       {key('A', true), ch('a'), key('A', false), key(VK_BACK, true), ch(8), key(VK_BACK, false), key('B', true),
        ch('b'), key('B', false)},
       {"kcKkc", "KkcK"}},
      {"Ctrl+S: Ctrl held with the press, S's release in the next frame",
       {key(VK_CONTROL, true, false, true), key('S', true, false, true), key('S', false, false, true),
        key(VK_CONTROL, false)},
       {"kk", "KK"}},
      {"Ctrl released before S: S's press keeps Ctrl in its frame",
       {key(VK_CONTROL, true, false, true), key('V', true, false, true), key(VK_CONTROL, false), key('V', false)},
       {"kk", "KK"}},
      {"Shift+Left then Shift released", {key(VK_SHIFT, true), key(VK_LEFT, true), key(VK_SHIFT, false),
                                          key(VK_LEFT, false)},
       {"kk", "KK"}},
      {"a double click", {button(true, 4, 4), button(false, 4, 4), button(true, 4, 4), button(false, 4, 4)},
       {"D", "U", "D", "U"}},
      {"keys and characters do not hold up a click's release",
       {button(true, 4, 4), key('A', true), ch('a'), key('A', false), button(false, 4, 4)}, {"DkcK", "U"}},
  };
  for (const Case& c : cases) {
    // A new queue for each case, so that events left by a failed one cannot leak into the next.
    InputQueue q;
    for (const InputEvent& e : c.events) q.push(e);
    EXPECT_EQ(frames_of(q), c.frames) << c.what;
  }
}

TEST(InputQueue, CollapsedMovesKeepTheLastPosition) {
  InputQueue q;
  q.push(move(1, 1));
  q.push(move(7, 8));
  q.push(button(true, 7, 8));
  const std::vector<InputEvent> f = q.take_frame();
  // Three events became two: the moves merged into one and the press followed. The assertion stops
  // the test before f[0] is read from a list that may be empty.
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].x, 7.0f);
  EXPECT_EQ(f[0].y, 8.0f);
}

// A headless ImGui context with the default font, for frames driven by the queue.
class ImGuiFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Without this ImGui would load and save window settings in the working directory, and one run
    // could affect the next.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(400, 300);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // The call is made for its side effect: it builds the font atlas, which NewFrame requires when
    // no renderer does it. The pixels are not used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    // KeyMap gives the index in KeysDown for each ImGui key, and -1 leaves a key unmapped. The two
    // keys mapped below use the virtual-key codes that the queue's events carry.
    for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = -1;
    io.KeyMap[ImGuiKey_Backspace] = 0x08;
    io.KeyMap[ImGuiKey_Enter] = 0x0D;
  }
  void TearDown() override { ImGui::DestroyContext(); }

  // One frame: the queue's share fed, a button and a text field drawn; the button's clicks counted.
  void frame() {
    ImGuiIO& io = ImGui::GetIO();
    // Input must be fed before NewFrame, which compares it with the previous frame to find clicks
    // and key presses.
    feed_imgui(io, queue.take_frame());
    ImGui::NewFrame();
    // With the window at the origin, cursor positions equal mouse positions. The button covers x
    // 10 to 110 and y 10 to 40, so (50, 25) hits it; (60, 110) falls in the field that starts at
    // (10, 100).
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SetCursorPos(ImVec2(10, 10));
    // Button returns true in the frame of the release, and only if an earlier frame saw the press
    // on it. A press and release fed together would be lost.
    if (ImGui::Button("Enregistrer", ImVec2(100, 30))) ++clicks;
    ImGui::SetCursorPos(ImVec2(10, 100));
    ImGui::SetNextItemWidth(200);
    ImGui::InputText("##field", text, sizeof text);
    ImGui::End();
    ImGui::EndFrame();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  // Nothing is drawn between the three pushes, so the whole click waits in the queue for the next
  // frame.
  void click(float x, float y) {
    queue.push(move(x, y));
    queue.push(button(true, x, y));
    queue.push(button(false, x, y));
  }

  InputQueue queue;
  int clicks = 0;
  char text[256] = {};
};

TEST_F(ImGuiFrames, AClickQueuedBetweenTwoFramesIsOneClick) {
  // ImGui looks for the window under the mouse among those it already knows, so "w" has to be
  // drawn before the click arrives.
  frames(2);
  click(50, 25);
  frames(4);
  EXPECT_EQ(clicks, 1);
  click(50, 25);
  click(50, 25);
  frames(8);
  EXPECT_EQ(clicks, 3);
}

TEST_F(ImGuiFrames, TypedTextArrivesInOrderAndIntact) {
  frames(1);
  click(60, 110);  // into the field
  frames(4);
  // Keys with their WM_CHAR (an emoji as its two surrogates), all queued before the next frame,
  // then a Backspace and "e".
  const std::u16string typed = u"été œ \U0001F3A4 5 €";
  // The loop goes by UTF-16 units, so the emoji takes two rounds and its surrogates arrive under
  // separate key presses. Using the same key throughout also tests a press that directly follows
  // its own release.
  for (char16_t c : typed) {
    queue.push(key('E', true));
    queue.push(ch(uint16_t(c)));
    queue.push(key('E', false));
  }
  // This Backspace removes the "€", and the "e" typed next takes its place: "5 €" ends as "5 e".
  queue.push(key(0x08, true));
  queue.push(key(0x08, false));
  queue.push(key('E', true));
  queue.push(ch('e'));
  queue.push(key('E', false));
  frames(100);
  EXPECT_TRUE(queue.empty());
  EXPECT_STREQ(text, "été œ \U0001F3A4 5 e");
}

TEST_F(ImGuiFrames, TypingThatOutrunsTheFramesShowsInTheNextFrame) {
  frames(1);
  click(60, 110);
  frames(4);
  ASSERT_TRUE(queue.empty());
  const std::string typed = "bonjour a tous, ceci est une phrase de soixante caracteres!!";
  for (char c : typed) {
    // Letters map to their capital's code: 'b' gives 98 - 97 + 65 = 66, which is 'B'. A space
    // keeps its own code, and the remaining characters share one, so the final "!!" presses the
    // same key twice.
    const int vk = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c == ' ' ? 0x20 : 0xBC;
    queue.push(key(vk, true));
    queue.push(ch(uint16_t(c)));
    queue.push(key(vk, false));
  }
  // A single frame has to take all 60 characters, which is 180 events.
  frame();
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(std::string(text), typed);
}

}  // namespace
