// The floating recording indicator's shared cells and its platform-neutral half: texts, geometry
// and colours. The window itself is win/indicator_win.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

constexpr uint8_t INDICATOR_OFF = 0;
constexpr uint8_t INDICATOR_RECORDING = 1;
constexpr uint8_t INDICATOR_TRANSCRIBING = 2;

// 0 off, 1 recording, 2 transcribing. Written with exchanges (the previous value tells whether a
// window thread must start), read with plain loads.
extern std::atomic<uint8_t> indicator_state;
uint8_t exchange_indicator_state(uint8_t value);

using IndicatorClock = std::chrono::steady_clock;
using LevelCell = std::shared_ptr<std::atomic<float>>;

// The two slots the painting reads, each behind its own lock; empty until a recording sets them.
void set_indicator_started_at(IndicatorClock::time_point t);
std::optional<IndicatorClock::time_point> indicator_started_at();
void set_indicator_level(LevelCell level);
// The level cell's value, or 0 when no cell was set.
float indicator_level();

// Whole seconds since the start, nothing when no start was set.
std::optional<uint64_t> indicator_elapsed_secs(IndicatorClock::time_point now);

// "MM:SS" (minutes not limited to two digits); "00:00" when there is no start.
std::string format_indicator_timer(std::optional<uint64_t> elapsed_secs);
// Five cells: round(clamp(level, 0, 1) * 5) filled "▮", the rest "▯".
std::string indicator_level_bar(float level);
// "●  Transcription Velis..." for state 2, else "●  Écoute  {timer}   {bar}".
std::string indicator_text(uint8_t state, std::optional<uint64_t> elapsed_secs, float level);

struct IndicatorRect {
  int left, top, width, height;
};
IndicatorRect indicator_rect(int screen_width);

struct IndicatorColour {
  uint8_t r, g, b;
};
struct IndicatorColours {
  IndicatorColour frame, inner, text;
};
IndicatorColours indicator_colours(uint8_t state);
constexpr int INDICATOR_BORDER = 2;
constexpr int INDICATOR_TICK_MS = 80;
