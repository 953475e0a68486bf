/*
 * Keeps what the recording indicator shows (state, start time, level) in process-wide cells and
 * turns those values into text, position and colours. The state is a lone atomic, while the start
 * time and the level cell each have a mutex, so the three are not updated as one unit. The text
 * functions take their values as arguments and read no cell themselves.
 */
#include "core/indicator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

std::atomic<uint8_t> indicator_state{INDICATOR_OFF};

namespace {
std::mutex g_started_lock;
std::optional<IndicatorClock::time_point> g_started_at;
std::mutex g_level_lock;
LevelCell g_level;
}  // namespace

uint8_t exchange_indicator_state(uint8_t value) { return indicator_state.exchange(value); }

void set_indicator_started_at(IndicatorClock::time_point t) {
  std::lock_guard<std::mutex> g(g_started_lock);
  g_started_at = t;
}

std::optional<IndicatorClock::time_point> indicator_started_at() {
  std::lock_guard<std::mutex> g(g_started_lock);
  return g_started_at;
}

void set_indicator_level(LevelCell level) {
  std::lock_guard<std::mutex> g(g_level_lock);
  g_level = std::move(level);
}

// The shared pointer is copied under the lock and read after it, so the cell stays alive even if a
// setter replaces it meanwhile.
float indicator_level() {
  LevelCell cell;
  {
    std::lock_guard<std::mutex> g(g_level_lock);
    cell = g_level;
  }
  return cell ? cell->load() : 0.0f;
}

std::optional<uint64_t> indicator_elapsed_secs(IndicatorClock::time_point now) {
  auto start = indicator_started_at();
  if (!start) return std::nullopt;
  // A negative difference cast to unsigned would become a huge number of seconds.
  if (now < *start) return 0;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now - *start).count());
}

std::string format_indicator_timer(std::optional<uint64_t> elapsed_secs) {
  // 3725 seconds give "62:05". Even the largest uint64_t needs only 22 bytes with its terminator.
  const uint64_t s = elapsed_secs.value_or(0);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02llu:%02llu", static_cast<unsigned long long>(s / 60),
                static_cast<unsigned long long>(s % 60));
  return buf;
}

std::string indicator_level_bar(float level) {
  // NaN is replaced first because clamp would let it through, and converting it to int is
  // undefined. A level of 0.5 becomes 2.5, hence 3 filled cells.
  float v = std::isnan(level) ? 0.0f : std::clamp(level, 0.0f, 1.0f);
  const int n = static_cast<int>(std::round(v * 5.0f));  // halves away from zero
  std::string bar;
  for (int i = 0; i < 5; ++i) bar += i < n ? "\xE2\x96\xAE" : "\xE2\x96\xAF";
  return bar;
}

std::string indicator_text(uint8_t state, std::optional<uint64_t> elapsed_secs, float level) {
  if (state == INDICATOR_TRANSCRIBING) return "\xE2\x97\x8F  Transcription Velis...";
  // The literal is split after \x89 because a hex escape takes every hex digit that follows, and
  // the "c" of "coute" is one.
  return "\xE2\x97\x8F  \xC3\x89" "coute  " + format_indicator_timer(elapsed_secs) + "   " + indicator_level_bar(level);
}

// Centred horizontally: a width of 1920 gives left = 815. A screen narrower than 290 gives a
// negative left.
IndicatorRect indicator_rect(int screen_width) { return {(screen_width - 290) / 2, 18, 290, 40}; }

IndicatorColours indicator_colours(uint8_t state) {
  const IndicatorColour frame = state == INDICATOR_TRANSCRIBING ? IndicatorColour{53, 132, 228}
                                                                : IndicatorColour{192, 28, 40};
  return {frame, {30, 30, 30}, {255, 255, 255}};
}
