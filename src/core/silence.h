// The silence test of a recording's mono mix: its peak and its RMS.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint32_t SILENCE_PEAK = 150;
constexpr double SILENCE_RMS = 40.0;

struct SilenceStats {
  uint32_t peak = 0;  // |-32768| counts as 32768
  double rms = 0.0;
};
SilenceStats silence_stats(const std::vector<int16_t>& mono);
// Peak < 150 and RMS < 40.0.
bool is_silent(const SilenceStats& s);

// The sums the test is made of, gathered in parts. The sum of squares is exact, so the order of
// the parts does not matter: the same value as a double sum whenever the verdict depends on it.
struct SilenceSums {
  uint32_t peak = 0;
  uint64_t sum = 0;
  void add(int32_t v) {
    const uint32_t a = static_cast<uint32_t>(v < 0 ? -v : v);
    peak = a > peak ? a : peak;
    sum += uint64_t{a} * a;
  }
  void add(const SilenceSums& o) {
    peak = o.peak > peak ? o.peak : peak;
    sum += o.sum;
  }
};
SilenceSums silence_sums(const int16_t* mono, size_t count);
// Over the mono mix of frames [frame_begin, frame_end) of `len` interleaved samples.
SilenceSums silence_sums_of_mix(const int16_t* interleaved, size_t len, size_t channels, uint64_t frame_begin,
                                uint64_t frame_end);
SilenceStats silence_stats_of(const SilenceSums& sums, uint64_t count);
