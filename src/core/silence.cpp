// The silence test's sums, in plain loops over the common layouts that the compiler vectorises,
// split over threads for long recordings.
#include "core/silence.h"

#include <cmath>
#include <mutex>

#include "core/resample_kernels.h"

using namespace resample_kernels;

namespace {

// Widens every sample to 32 bits before negating, so -32768 becomes 32768 instead of overflowing.
// One square is at most 2^30, so the 64-bit sum has room for about 2^34 samples.
template <class Get>
SilenceSums stats_loop(uint64_t b, uint64_t e, Get get) {
  SilenceSums st;
  for (uint64_t i = b; i < e; ++i) {
    int32_t v = get(i);
    uint32_t a = static_cast<uint32_t>(v < 0 ? -v : v);
    st.peak = std::max(st.peak, a);
    st.sum += uint64_t{a} * a;
  }
  return st;
}

SilenceSums stats_of(const PlainSource& x, uint64_t b, uint64_t e) {
  const int16_t* p = x.p;
  return stats_loop(b, e, [p](uint64_t i) { return int32_t{p[i]}; });
}

SilenceSums stats_of(const MixedSource& x, uint64_t b, uint64_t e);

// Reads each mixed value through the source's own indexing, so it serves the channel counts and
// the incomplete last frame that the stereo loop below can't take.
SilenceSums stats_of_generic(const MixedSource& x, uint64_t b, uint64_t e) {
  SilenceSums st;
  for (uint64_t i = b; i < e; ++i) {
    int32_t v = x[static_cast<int64_t>(i)];
    uint32_t a = static_cast<uint32_t>(v < 0 ? -v : v);
    st.peak = std::max(st.peak, a);
    st.sum += uint64_t{a} * a;
  }
  return st;
}

SilenceSums stats_of(const MixedSource& x, uint64_t b, uint64_t e) {
  if (x.c != 2) return stats_of_generic(x, b, e);
  // Frames below `full` have both samples: with len 5 and the range 0 to 3, frames 0 and 1 take
  // the fast loop and frame 2 goes to the tail. The outer max keeps `full` from falling below b,
  // which would make the tail count frames before the range.
  const uint64_t full = std::max(b, std::min<uint64_t>(e, x.len / 2));
  const int16_t* p = x.p;
  SilenceSums st = stats_loop(b, full, [p](uint64_t f) { return (int32_t{p[2 * f]} + int32_t{p[2 * f + 1]}) / 2; });
  if (full < e) {
    SilenceSums tail = stats_of_generic(x, full, e);
    st.peak = std::max(st.peak, tail.peak);
    st.sum += tail.sum;
  }
  return st;
}

template <class Src>
SilenceStats parallel_stats(const Src& x) {
  SilenceStats out;
  const uint64_t n = x.size();
  // An empty recording keeps the zero defaults. Dividing 0 by 0 would give a NaN rms, which fails
  // the comparison in is_silent.
  if (n == 0) return out;
  std::mutex m;
  SilenceSums total;
  parallel_ranges(n, 1u << 20, [&](uint64_t b, uint64_t e) {
    SilenceSums part = stats_of(x, b, e);
    // The lock comes after the scan, so ranges are summed in parallel and only the short merge is
    // serialized.
    std::lock_guard<std::mutex> g(m);
    total.peak = std::max(total.peak, part.peak);
    total.sum += part.sum;
  });
  out.peak = total.peak;
  out.rms = std::sqrt(static_cast<double>(total.sum) / static_cast<double>(n));
  return out;
}

}  // namespace

SilenceStats silence_stats(const std::vector<int16_t>& mono) { return parallel_stats(PlainSource{mono.data(), mono.size()}); }

// Both limits must hold: a steady ±100 signal passes the peak limit, but its RMS of 100 makes it
// not silent.
bool is_silent(const SilenceStats& s) { return s.peak < SILENCE_PEAK && s.rms < SILENCE_RMS; }

SilenceSums silence_sums(const int16_t* mono, size_t count) { return stats_of(PlainSource{mono, count}, 0, count); }

SilenceSums silence_sums_of_mix(const int16_t* interleaved, size_t len, size_t channels, uint64_t frame_begin,
                                uint64_t frame_end) {
  // The frame count rounds up, so 5 samples in 2 channels make 3 frames. `channels` must not be 0,
  // since it is the divisor.
  const MixedSource mono{interleaved, len, channels, (len + channels - 1) / channels};
  return stats_of(mono, frame_begin, frame_end);
}

SilenceStats silence_stats_of(const SilenceSums& sums, uint64_t count) {
  SilenceStats out;
  out.peak = sums.peak;
  out.rms = count ? std::sqrt(static_cast<double>(sums.sum) / static_cast<double>(count)) : 0.0;
  return out;
}
