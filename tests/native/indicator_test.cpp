/*
 * Pins down what the recording indicator shows and where. The first tests feed plain values to the
 * formatting, geometry and colour functions and compare whole results. The last one drives the
 * state, level cell and start time that the indicator functions share, so its steps depend on
 * their order.
 */
#include "core/indicator.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace std::chrono_literals;

// UTF-8 bytes of U+25AE and U+25AF, the filled and hollow blocks.
const std::string FULL = "\xE2\x96\xAE", EMPTY = "\xE2\x96\xAF";
std::string bar(int filled) {
  std::string s;
  for (int i = 0; i < 5; ++i) s += i < filled ? FULL : EMPTY;
  return s;
}

TEST(Indicator, TimerText) {
  struct Case {
    std::optional<uint64_t> secs;
    const char* want;
  } cases[] = {{std::nullopt, "00:00"}, {0, "00:00"},    {59, "00:59"},     {60, "01:00"},
               {125, "02:05"},          {5999, "99:59"}, {6000, "100:00"}, {600000, "10000:00"}};
  for (const Case& c : cases) EXPECT_EQ(format_indicator_timer(c.secs), c.want);
}

// Five blocks show level * 5 with halves rounded up: 0.1 gives 0.5 and so one block, 0.89 gives
// 4.45 and so four. Levels above 1 fill the bar; negative ones and NaN leave it empty.
TEST(Indicator, LevelBarRoundsHalvesUp) {
  struct Case {
    float level;
    int filled;
  } cases[] = {{0.0f, 0}, {0.09f, 0}, {0.1f, 1}, {0.29f, 1}, {0.3f, 2}, {0.55f, 3}, {0.7f, 4},
               {0.89f, 4}, {0.9f, 5}, {1.0f, 5}, {3.0f, 5},  {-0.5f, 0}, {std::nanf(""), 0}};
  for (const Case& c : cases) EXPECT_EQ(indicator_level_bar(c.level), bar(c.filled)) << c.level;
}

TEST(Indicator, TextsByState) {
  // The literal is split before "coute" because c is a hex digit and would otherwise be read as
  // part of the \x89 escape.
  EXPECT_EQ(indicator_text(1, 125, 0.55f), "\xE2\x97\x8F  \xC3\x89" "coute  02:05   " + bar(3));
  EXPECT_EQ(indicator_text(1, std::nullopt, 0.0f), "\xE2\x97\x8F  \xC3\x89" "coute  00:00   " + bar(0));
  EXPECT_EQ(indicator_text(1, 3, 1.0f), "\xE2\x97\x8F  \xC3\x89" "coute  00:03   " + bar(5));
  EXPECT_EQ(indicator_text(2, 125, 0.55f), "\xE2\x97\x8F  Transcription Velis...");
  // State 0 (the last paint before the window closes) draws the recording text too.
  EXPECT_EQ(indicator_text(0, 1, 0.0f), "\xE2\x97\x8F  \xC3\x89" "coute  00:01   " + bar(0));
}

TEST(Indicator, GeometryAndColours) {
  // The box is 290 wide and centred: (1920 - 290) / 2 = 815. A screen narrower than the box gives
  // a negative left edge.
  IndicatorRect r = indicator_rect(1920);
  EXPECT_EQ(r.left, 815);
  EXPECT_EQ(r.left + r.width, 1105);
  EXPECT_EQ(r.top, 18);
  EXPECT_EQ(r.top + r.height, 58);
  EXPECT_EQ(indicator_rect(1280).left, 495);
  EXPECT_EQ(indicator_rect(1281).left, 495);  // integer division
  EXPECT_EQ(indicator_rect(200).left, -45);

  struct Case {
    uint8_t state;
    IndicatorColour frame;
  } cases[] = {{0, {192, 28, 40}}, {1, {192, 28, 40}}, {2, {53, 132, 228}}, {3, {192, 28, 40}}};
  for (const Case& c : cases) {
    IndicatorColours col = indicator_colours(c.state);
    EXPECT_EQ(col.frame.r, c.frame.r);
    EXPECT_EQ(col.frame.g, c.frame.g);
    EXPECT_EQ(col.frame.b, c.frame.b);
    EXPECT_EQ(col.inner.r + col.inner.g * 256 + col.inner.b * 65536, 30 + 30 * 256 + 30 * 65536);
    EXPECT_EQ(col.text.r & col.text.g & col.text.b, 255);
  }
}

TEST(Indicator, CellsAndSlots) {
  // The exchange reports the previous state: only a change from 0 starts a window thread.
  exchange_indicator_state(0);
  EXPECT_EQ(exchange_indicator_state(1), 0);
  EXPECT_EQ(exchange_indicator_state(2), 1);
  EXPECT_EQ(exchange_indicator_state(2), 2);
  EXPECT_EQ(exchange_indicator_state(0), 2);
  EXPECT_EQ(indicator_state.load(), 0);

  // The level follows the shared cell live; the start slot gives whole elapsed seconds.
  auto cell = std::make_shared<std::atomic<float>>(0.25f);
  set_indicator_level(cell);
  EXPECT_EQ(indicator_level(), 0.25f);
  cell->store(0.75f);
  EXPECT_EQ(indicator_level(), 0.75f);
  set_indicator_level(nullptr);
  EXPECT_EQ(indicator_level(), 0.0f);

  const auto t0 = IndicatorClock::now();
  set_indicator_started_at(t0);
  EXPECT_EQ(indicator_elapsed_secs(t0 + 125900ms), 125u);
  EXPECT_EQ(indicator_elapsed_secs(t0 + 999ms), 0u);
  // A time before the start counts as 0 and does not wrap around in the unsigned result.
  EXPECT_EQ(indicator_elapsed_secs(t0 - 5s), 0u);
  set_indicator_started_at(t0 + 10s);  // the next recording replaces it
  EXPECT_EQ(indicator_elapsed_secs(t0 + 12s), 2u);
}

}  // namespace
