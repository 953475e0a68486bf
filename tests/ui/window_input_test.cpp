// The settings window's input queue and frame pacing: a click that Wine delivers between two
// frames still reaches ImGui as a click, typed characters keep their order and their key, and the
// window draws nothing while idle and no faster than the display when asked every frame.
#include <gtest/gtest.h>

#include <vector>

#include "imgui.h"
#include "ui/frame_pacer.h"
#include "ui/input_queue.h"

namespace {

InputEvent move(float x, float y) {
  InputEvent e;
  e.kind = InputEvent::Kind::MouseMove;
  e.x = x;
  e.y = y;
  return e;
}
InputEvent button(bool down, float x, float y, int b = 0) {
  InputEvent e;
  e.kind = InputEvent::Kind::MouseButton;
  e.down = down;
  e.x = x;
  e.y = y;
  e.button = b;
  return e;
}
InputEvent key(int vk, bool down, bool repeat = false, bool ctrl = false) {
  InputEvent e;
  e.kind = InputEvent::Kind::Key;
  e.key = vk;
  e.down = down;
  e.repeat = repeat;
  e.mods.ctrl = ctrl;
  return e;
}
InputEvent ch(uint16_t unit) {
  InputEvent e;
  e.kind = InputEvent::Kind::Char;
  e.utf16 = unit;
  return e;
}

// Each frame's events as a short text: "m" move, "D"/"U" button, "k"/"K" key down/up, "r" repeat, "c" char.
std::vector<std::string> frames_of(InputQueue& q) {
  std::vector<std::string> out;
  while (!q.empty()) {
    std::string f;
    for (const InputEvent& e : q.take_frame()) {
      switch (e.kind) {
        case InputEvent::Kind::MouseMove: f += 'm'; break;
        case InputEvent::Kind::MouseButton: f += e.down ? 'D' : 'U'; break;
        case InputEvent::Kind::Key: f += e.repeat ? 'r' : (e.down ? 'k' : 'K'); break;
        case InputEvent::Kind::Char: f += 'c'; break;
        default: f += '?'; break;
      }
    }
    out.push_back(f);
  }
  return out;
}

constexpr int VK_BACK = 0x08, VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_LEFT = 0x25;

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
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(400, 300);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = -1;
    io.KeyMap[ImGuiKey_Backspace] = 0x08;
    io.KeyMap[ImGuiKey_Enter] = 0x0D;
  }
  void TearDown() override { ImGui::DestroyContext(); }

  // One frame: the queue's share fed, a button and a text field drawn; the button's clicks counted.
  void frame() {
    ImGuiIO& io = ImGui::GetIO();
    feed_imgui(io, queue.take_frame());
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SetCursorPos(ImVec2(10, 10));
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
  for (char16_t c : typed) {
    queue.push(key('E', true));
    queue.push(ch(uint16_t(c)));
    queue.push(key('E', false));
  }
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
    const int vk = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c == ' ' ? 0x20 : 0xBC;
    queue.push(key(vk, true));
    queue.push(ch(uint16_t(c)));
    queue.push(key(vk, false));
  }
  frame();
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(std::string(text), typed);
}

// Times in microseconds; a 60 Hz display.
constexpr int64_t MS = 1000;
constexpr int64_t INTERVAL = 16667;

// Runs the pacer like the window's loop from `start` until `end` and returns the frame times;
// `each_frame` runs inside each frame (what settings_update would ask for).
template <class F>
std::vector<int64_t> run(FramePacer& p, int64_t start, int64_t end, F each_frame) {
  std::vector<int64_t> at;
  int64_t now = start;
  while (now < end) {
    auto wait = p.wait_us(now);
    if (!wait) break;  // idle: the loop would block with no timeout
    now += *wait;
    if (now >= end) break;
    p.frame_started(now);
    at.push_back(now);
    each_frame(now);
  }
  return at;
}
auto nothing = [](int64_t) {};

TEST(FramePacer, IdleMeansNoFrameAndNoTimeout) {
  FramePacer p(INTERVAL);
  EXPECT_FALSE(p.wait_us(0));
  EXPECT_TRUE(run(p, 0, 10'000 * MS, nothing).empty());
  EXPECT_FALSE(p.wait_us(10'000 * MS));
}

// Input, and everything that changes what the frame shows without input (the first frame, a
// worker's wake, a resize, a DPI change, a paint): ImGui lays out right-aligned content from the
// previous frame's sizes, so a single frame would stay drawn with a stale layout.
TEST(FramePacer, InputAndChangesDrawAtOnceThenSettleAndStop) {
  const struct {
    const char* what;
    void (*cause)(FramePacer&);
  } cases[] = {
      {"input", [](FramePacer& p) { p.input(); }},
      {"a change without input", [](FramePacer& p) { p.frame_now(); }},
  };
  for (const auto& c : cases) {
    FramePacer p(INTERVAL);
    c.cause(p);
    const std::vector<int64_t> at = run(p, 0, 10'000 * MS, nothing);
    ASSERT_EQ(at.size(), size_t(1 + FramePacer::SETTLE_FRAMES)) << c.what;
    EXPECT_EQ(at[0], 0) << c.what;
    EXPECT_EQ(at[1], INTERVAL) << c.what;
    EXPECT_FALSE(p.wait_us(at.back())) << c.what;
    // Once more while a change's frames are still settling: the settling starts over.
    FramePacer q(INTERVAL);
    q.frame_now();
    q.frame_started(0);
    c.cause(q);
    EXPECT_EQ(run(q, INTERVAL, 10'000 * MS, nothing).size(), size_t(1 + FramePacer::SETTLE_FRAMES)) << c.what;
  }
}

TEST(FramePacer, RepaintsAskedForEveryFrameRunAtTheRefreshRate) {
  FramePacer p(INTERVAL);
  p.input();
  FramePacer* pp = &p;
  const auto at = run(p, 0, 1000 * MS, [pp](int64_t now) { pp->request(now, 0); });
  EXPECT_GE(at.size(), 59u);
  EXPECT_LE(at.size(), 61u);
  for (size_t i = 1; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1], INTERVAL);
}

TEST(FramePacer, ADelayedRepaintFallsDueOnTime) {
  FramePacer p(INTERVAL);
  p.request(0, 0);
  FramePacer* pp = &p;
  // The microphone test: 50 ms after every frame.
  const auto at = run(p, 0, 1000 * MS, [pp](int64_t now) { pp->request(now, 50); });
  EXPECT_EQ(at.size(), 20u);
  EXPECT_EQ(at[1] - at[0], 50 * MS);
}

TEST(FramePacer, TheEarliestRequestWinsAndALaterOneStaysPending) {
  FramePacer p(INTERVAL);
  p.request(0, 500);
  p.request(0, 100);
  EXPECT_EQ(*p.wait_us(0), 100 * MS);
  p.frame_started(100 * MS);
  EXPECT_FALSE(p.wait_us(100 * MS));

  p.request(200 * MS, 300);  // due at 500 ms
  p.input();                 // a frame now; the repaint stays for later
  p.frame_started(250 * MS);
  p.frame_started(250 * MS + INTERVAL);
  p.frame_started(250 * MS + 2 * INTERVAL);
  EXPECT_EQ(*p.wait_us(300 * MS), 200 * MS);
}

TEST(FramePacer, AMinimisedWindowDropsWhatWasPendingAndSleeps) {
  FramePacer p(INTERVAL);
  p.input();
  p.request(0, 50);
  p.drop_pending();
  EXPECT_FALSE(p.wait_us(0));
  p.frame_now();  // the restore
  EXPECT_EQ(*p.wait_us(0), 0);
}

TEST(FrameInterval, UnknownRatesCountAsSixtyHertz) {
  EXPECT_EQ(frame_interval_us(0), frame_interval_us(60));
  EXPECT_EQ(frame_interval_us(1), frame_interval_us(60));
  EXPECT_EQ(frame_interval_us(60), 16667);
  EXPECT_EQ(frame_interval_us(144), 6945);
}

}  // namespace
