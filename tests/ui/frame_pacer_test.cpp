// The settings window's frame pacing: nothing drawn while idle, settling frames after input and
// after changes without input, and no faster than the display when asked every frame.
#include <gtest/gtest.h>

#include <vector>

#include "ui/frame_pacer.h"

namespace {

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
