// The resampler's kernels, shared by the batch recording end (recording.cpp, resample.cpp) and
// the one that runs while recording (recording_stream.cpp): every output sample is a function
// of its input window alone (and, at the edges, of the input's length), computed by the same
// code whichever caller asks and however the outputs are split, so the results agree bit for
// bit. Internal to the recording modules.
//
// The resampler has two forms: the direct one (one sine and cosine per tap, kept as the
// oracle) and the tabled one, which looks the kernel weights up in per-phase tables. For
// integer ratios every output is centred on an input sample, so one table and the direct
// form's summation order give the same bits; vectors of outputs are summed side by side. Other
// ratios repeat with a period of Q outputs (input rate / 16000 = P / Q); the table holds each
// phase's weights and the sums run in float, which stays far inside half a sample of the
// direct form.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/recording.h"
#include "core/thread_start.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define PARLORA_SSE2 1
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define PARLORA_AVX 1
#endif

namespace resample_kernels {

constexpr double PI = 3.14159265358979323846;
constexpr double CUTOFF_FACTOR = 0.45;
constexpr double HALF_WIDTH_FACTOR = 4.0;
constexpr double WEIGHT_EPSILON = 1e-9;

// Float-to-integer conversions that saturate and give 0 for NaN.
inline uint64_t saturating_u64(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(v);
}
inline int64_t saturating_i64(double v) {
  if (std::isnan(v)) return 0;
  if (v <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  if (v >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(v);
}

inline int16_t clamp_to_i16(double v) {
  if (std::isnan(v)) return 0;
  v = std::clamp(v, -32768.0, 32767.0);
  return static_cast<int16_t>(v);
}

inline uint64_t output_length(size_t n, double ratio) {
  // std::round rounds halves away from zero.
  return std::max<uint64_t>(1, saturating_u64(std::round(static_cast<double>(n) / ratio)));
}

// One tap of the windowed sinc, as a function of its distance d (input samples) to the centre.
inline double tap_weight(double d, double fc, int64_t half) {
  double h = std::fabs(d) < WEIGHT_EPSILON ? 2.0 * fc : std::sin(2.0 * PI * fc * d) / (PI * d);
  double u = std::clamp(d / static_cast<double>(half + 1), -1.0, 1.0);
  double w = (std::cos(PI * u) + 1.0) * 0.5;
  return h * w;
}

inline int16_t normalised_output(double acc, double wsum) {
  double v = std::fabs(wsum) > WEIGHT_EPSILON ? std::round(acc / wsum) : 0.0;
  return clamp_to_i16(v);
}

// std::round and std::floor without a library call (the baseline x86-64 target has no rounding
// instruction); the same value for every input.
inline double round_half_away(double v) {
  if (!(std::fabs(v) < 4503599627370496.0)) return v;  // 2^52 and beyond: whole already; NaN stays
  double t = static_cast<double>(static_cast<int64_t>(v));
  double d = v - t;  // exact
  // Without branches: the direction is as good as random for audio.
  return t + static_cast<double>(d >= 0.5) - static_cast<double>(d <= -0.5);
}
inline double floor_nonneg(double v) {  // v >= 0
  if (!(v < 4503599627370496.0)) return std::floor(v);
  return static_cast<double>(static_cast<int64_t>(v));
}
inline int16_t normalised_output_fast(double acc, double wsum) {
  double v = std::fabs(wsum) > WEIGHT_EPSILON ? round_half_away(acc / wsum) : 0.0;
  if (!(v > -32768.0)) return v == v ? int16_t{-32768} : int16_t{0};
  if (v >= 32767.0) return 32767;
  return static_cast<int16_t>(v);
}

inline std::vector<int16_t> upsample_linear(const std::vector<int16_t>& x, double ratio) {
  const size_t n = x.size();
  const uint64_t m = output_length(n, ratio);
  std::vector<int16_t> out;
  out.reserve(m);
  for (uint64_t i = 0; i < m; ++i) {
    double pos = static_cast<double>(i) * ratio;
    uint64_t i0 = std::min<uint64_t>(saturating_u64(std::floor(pos)), n - 1);
    uint64_t i1 = std::min<uint64_t>(i0 + 1, n - 1);
    float frac = static_cast<float>(pos - static_cast<double>(i0));
    float a = static_cast<float>(x[i0]);
    float b = static_cast<float>(x[i1]);
    float v = a + frac * (b - a);
    out.push_back(clamp_to_i16(static_cast<double>(v)));
  }
  return out;
}

struct Kernel {
  double ratio = 1.0;
  int64_t half = 0;
  double fc = 0.0;
  uint64_t m = 0;
};

inline Kernel make_kernel(size_t n, uint32_t rate) {
  Kernel k;
  k.ratio = static_cast<double>(rate) / 16000.0;
  k.half = saturating_i64(std::ceil(HALF_WIDTH_FACTOR * k.ratio));
  k.fc = CUTOFF_FACTOR / k.ratio;
  k.m = output_length(n, k.ratio);
  return k;
}

inline std::vector<int16_t> downsample_direct(const std::vector<int16_t>& x, const Kernel& kn) {
  const int64_t n = static_cast<int64_t>(x.size());
  std::vector<int16_t> out;
  out.reserve(kn.m);
  for (uint64_t i = 0; i < kn.m; ++i) {
    double center = static_cast<double>(i) * kn.ratio;
    int64_t base = saturating_i64(std::floor(center));
    double acc = 0.0, wsum = 0.0;
    for (int64_t k = -kn.half; k <= kn.half; ++k) {
      int64_t j = base + k;
      if (j < 0 || j >= n) continue;
      double weight = tap_weight(static_cast<double>(j) - center, kn.fc, kn.half);
      acc += static_cast<double>(x[j]) * weight;
      wsum += weight;
    }
    out.push_back(normalised_output(acc, wsum));
  }
  return out;
}

// ---- the tabled forms -------------------------------------------------------------------------
//
// Both compute outputs [i_begin, i_end) of a source `x` (x[j] and x.size()) into out[0..), so
// that threads can share one resampling and the recording end can read the mono mix straight
// from the interleaved capture.

struct PlainSource {
  const int16_t* p;
  size_t n;
  int16_t operator[](int64_t j) const { return p[j]; }
  size_t size() const { return n; }
  // dst[k] = x[j0 + k] for k < count, all inside the source.
  template <class T>
  void fill(int64_t j0, int64_t count, T* dst) const {
    const int16_t* q = p + j0;
    for (int64_t k = 0; k < count; ++k) dst[k] = static_cast<T>(q[k]);
  }
};

// The mono mix of interleaved samples, frame by frame, as mix_to_mono computes it.
struct MixedSource {
  const int16_t* p;
  size_t len;
  size_t c;
  size_t frames;
  int16_t operator[](int64_t f) const {
    const size_t start = static_cast<size_t>(f) * c;
    if (c == 2 && start + 1 < len) return static_cast<int16_t>((int32_t{p[start]} + int32_t{p[start + 1]}) / 2);
    const size_t count = std::min(c, len - start);
    int32_t sum = 0;
    for (size_t k = 0; k < count; ++k) sum += p[start + k];
    return static_cast<int16_t>(sum / static_cast<int32_t>(count));
  }
  size_t size() const { return frames; }
  template <class T>
  void fill(int64_t j0, int64_t count, T* dst) const {
    if (c == 2 && static_cast<size_t>(j0 + count) * 2 <= len) {
      const int16_t* q = p + 2 * j0;
      for (int64_t k = 0; k < count; ++k)
        dst[k] = static_cast<T>(static_cast<int16_t>((int32_t{q[2 * k]} + int32_t{q[2 * k + 1]}) / 2));
    } else {
      for (int64_t k = 0; k < count; ++k) dst[k] = static_cast<T>((*this)[j0 + k]);
    }
  }
};

constexpr int64_t BLOCK = 1024;

// Integer ratio R: output i is centred on input i*R, every distance is a whole number, and one
// table with the direct form's order of summation gives the same bits.
struct IntegerTable {
  int64_t R = 1, half = 0, taps = 0;
  std::vector<double> wt;
  double wsum_full = 0.0;
  IntegerTable(const Kernel& kn, int64_t r) : R(r), half(kn.half), taps(2 * kn.half + 1), wt(static_cast<size_t>(taps)) {
    for (int64_t k = -half; k <= half; ++k) wt[k + half] = tap_weight(static_cast<double>(k), kn.fc, half);
    for (double w : wt) wsum_full += w;
  }
};

#ifdef PARLORA_AVX
// The integer-ratio sums for 16 outputs at a time in 256-bit registers, on processors that have
// them (separate multiplies and adds, as in the direct form). Returns how many outputs it did.
__attribute__((target("avx"))) inline int64_t integer_sums_avx(const double* phases, const int64_t* tap_offset,
                                                         const double* wt, int64_t taps, int64_t count,
                                                         double* acc) {
  int64_t t = 0;
  for (; t + 16 <= count; t += 16) {
    __m256d a0 = _mm256_setzero_pd(), a1 = _mm256_setzero_pd(), a2 = _mm256_setzero_pd(), a3 = _mm256_setzero_pd();
    for (int64_t kk = 0; kk < taps; ++kk) {
      const double* src = phases + tap_offset[kk] + t;
      const __m256d w = _mm256_broadcast_sd(wt + kk);
      a0 = _mm256_add_pd(a0, _mm256_mul_pd(_mm256_loadu_pd(src), w));
      a1 = _mm256_add_pd(a1, _mm256_mul_pd(_mm256_loadu_pd(src + 4), w));
      a2 = _mm256_add_pd(a2, _mm256_mul_pd(_mm256_loadu_pd(src + 8), w));
      a3 = _mm256_add_pd(a3, _mm256_mul_pd(_mm256_loadu_pd(src + 12), w));
    }
    _mm256_storeu_pd(acc + t, a0);
    _mm256_storeu_pd(acc + t + 4, a1);
    _mm256_storeu_pd(acc + t + 8, a2);
    _mm256_storeu_pd(acc + t + 12, a3);
  }
  _mm256_zeroupper();
  return t;
}

inline bool cpu_has_avx() {
  static const bool has = __builtin_cpu_supports("avx");
  return has;
}
#endif

// out[u] = normalised_output_fast(acc[u], wsum[u]) for a block, two at a time (wsum_step 0: one
// sum for all). The sums are finite and far below 2^31 in magnitude, which the vector form
// relies on; a pair with a weight sum near zero goes the scalar way.
inline void normalise_block(const double* acc, int64_t count, const double* wsum, int64_t wsum_step, int16_t* out) {
  int64_t u = 0;
#ifdef PARLORA_SSE2
  {
    const __m128d eps = _mm_set1_pd(WEIGHT_EPSILON);
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d two52 = _mm_set1_pd(4503599627370496.0);
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d lo = _mm_set1_pd(-32768.0), hi = _mm_set1_pd(32767.0);
    for (; u + 2 <= count; u += 2) {
      const __m128d w = wsum_step ? _mm_loadu_pd(wsum + u) : _mm_set1_pd(wsum[0]);
      if (_mm_movemask_pd(_mm_cmpgt_pd(_mm_andnot_pd(sign, w), eps)) != 3) {
        out[u] = normalised_output_fast(acc[u], wsum[u * wsum_step]);
        out[u + 1] = normalised_output_fast(acc[u + 1], wsum[(u + 1) * wsum_step]);
        continue;
      }
      __m128d v = _mm_div_pd(_mm_loadu_pd(acc + u), w);
      __m128d a = _mm_andnot_pd(sign, v);
      __m128d r = _mm_sub_pd(_mm_add_pd(a, two52), two52);     // nearest whole number (a < 2^52)
      r = _mm_sub_pd(r, _mm_and_pd(_mm_cmpgt_pd(r, a), one));  // floor(a)
      r = _mm_add_pd(r, _mm_and_pd(_mm_cmpge_pd(_mm_sub_pd(a, r), half), one));
      r = _mm_or_pd(r, _mm_and_pd(sign, v));  // the sign back: round half away from zero
      r = _mm_min_pd(_mm_max_pd(r, lo), hi);
      __m128i q = _mm_cvttpd_epi32(r);
      out[u] = static_cast<int16_t>(_mm_cvtsi128_si32(q));
      out[u + 1] = static_cast<int16_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(q, 1)));
    }
  }
#endif
  for (; u < count; ++u) out[u] = normalised_output_fast(acc[u], wsum[u * wsum_step]);
}

template <class Src>
inline void downsample_integer(const Src& x, const IntegerTable& tb, int64_t i_begin, int64_t i_end, int16_t* out) {
  const int64_t n = static_cast<int64_t>(x.size());
  const int64_t R = tb.R, half = tb.half, taps = tb.taps;
  const double* wt = tb.wt.data();

  auto edge = [&](int64_t i) {
    double acc = 0.0, wsum = 0.0;
    const int64_t base = i * R;
    for (int64_t kk = 0; kk < taps; ++kk) {
      int64_t j = base + kk - half;
      if (j < 0 || j >= n) continue;
      acc += static_cast<double>(x[j]) * wt[kk];
      wsum += wt[kk];
    }
    out[i - i_begin] = normalised_output_fast(acc, wsum);
  };

  // Interior outputs: i*R - half >= 0 and i*R + half <= n - 1.
  const int64_t lo = std::clamp<int64_t>((half + R - 1) / R, i_begin, i_end);
  const int64_t hi = n - 1 - half >= 0 ? std::clamp<int64_t>((n - 1 - half) / R + 1, lo, i_end) : lo;
  for (int64_t i = i_begin; i < lo; ++i) edge(i);
  for (int64_t i = hi; i < i_end; ++i) edge(i);

  // The block's input split into R phases, x[q*R + p] at phases[p][q - q0], so that tap k of
  // consecutive outputs reads consecutive doubles.
  const int64_t spread = half / R;
  const int64_t plen = BLOCK + 2 * spread + 8;
  std::vector<double> phases(static_cast<size_t>(R * plen));
  std::vector<double> linear(static_cast<size_t>(R * plen));
  std::vector<double> acc(BLOCK);
  std::vector<int64_t> tap_offset(static_cast<size_t>(taps));
  for (int64_t kk = 0; kk < taps; ++kk) tap_offset[kk] = (kk % R) * plen + kk / R;
  for (int64_t b0 = lo; b0 < hi; b0 += BLOCK) {
    const int64_t count = std::min(BLOCK, hi - b0);
    const int64_t q0 = b0 - spread;
    const int64_t span = count + 2 * spread + 1;
    const bool inside = (q0 + span) * R <= n;
    if (inside) {
      // The block's input in order, then dealt out to the phases.
      x.fill(q0 * R, span * R, linear.data());
      for (int64_t p = 0; p < R; ++p) {
        double* ph = &phases[p * plen];
        for (int64_t t = 0; t < span; ++t) ph[t] = linear[t * R + p];
      }
    } else {
      for (int64_t p = 0; p < R; ++p) {
        double* ph = &phases[p * plen];
        const int64_t j0 = q0 * R + p;
        for (int64_t t = 0; t < span; ++t) ph[t] = j0 + t * R < n ? static_cast<double>(x[j0 + t * R]) : 0.0;
      }
    }
    int64_t t = 0;
#ifdef PARLORA_AVX
    if (cpu_has_avx()) t = integer_sums_avx(phases.data(), tap_offset.data(), wt, taps, count, acc.data());
#endif
#ifdef PARLORA_SSE2
    for (; t + 8 <= count; t += 8) {
      __m128d a0 = _mm_setzero_pd(), a1 = _mm_setzero_pd(), a2 = _mm_setzero_pd(), a3 = _mm_setzero_pd();
      for (int64_t kk = 0; kk < taps; ++kk) {
        const double* src = &phases[tap_offset[kk] + t];
        __m128d w = _mm_set1_pd(wt[kk]);
        a0 = _mm_add_pd(a0, _mm_mul_pd(_mm_loadu_pd(src), w));
        a1 = _mm_add_pd(a1, _mm_mul_pd(_mm_loadu_pd(src + 2), w));
        a2 = _mm_add_pd(a2, _mm_mul_pd(_mm_loadu_pd(src + 4), w));
        a3 = _mm_add_pd(a3, _mm_mul_pd(_mm_loadu_pd(src + 6), w));
      }
      _mm_storeu_pd(&acc[t], a0);
      _mm_storeu_pd(&acc[t + 2], a1);
      _mm_storeu_pd(&acc[t + 4], a2);
      _mm_storeu_pd(&acc[t + 6], a3);
    }
#endif
    for (; t < count; ++t) {
      double a = 0.0;
      for (int64_t kk = 0; kk < taps; ++kk) a += phases[tap_offset[kk] + t] * wt[kk];
      acc[t] = a;
    }
    normalise_block(acc.data(), count, &tb.wsum_full, 0, out + (b0 - i_begin));
  }
}

// Other ratios repeat with a period of Q outputs (rate / 16000 = P / Q): a table per phase of
// the fractional centre, summed in float (far inside half a sample of the direct form).
constexpr size_t MAX_TABLE_ENTRIES = size_t(1) << 22;

struct PhaseTable {
  int64_t Q = 1, half = 0, taps = 0, stride = 0;
  double ratio = 1.0;
  std::vector<double> wd;
  std::vector<float> wf;
  std::vector<double> wsum;
  bool usable = false;
  PhaseTable(const Kernel& kn, uint32_t rate) : half(kn.half), taps(2 * kn.half + 1), ratio(kn.ratio) {
    Q = 16000 / std::gcd<int64_t>(rate, 16000);
    stride = (taps + 3) / 4 * 4;  // padded with zero weights
    if (static_cast<size_t>((Q + 1) * stride) > MAX_TABLE_ENTRIES) return;
    usable = true;
    // Phase q is a centre q/Q past its base sample; q = Q is the next sample, which the direct
    // form meets when i*ratio rounds just below a whole number.
    wd.assign(static_cast<size_t>((Q + 1) * stride), 0.0);
    wf.assign(wd.size(), 0.0f);
    wsum.assign(static_cast<size_t>(Q + 1), 0.0);
    for (int64_t q = 0; q <= Q; ++q) {
      const double frac = static_cast<double>(q) / static_cast<double>(Q);
      for (int64_t kk = 0; kk < taps; ++kk) {
        double w = tap_weight(static_cast<double>(kk - half) - frac, kn.fc, half);
        wd[q * stride + kk] = w;
        wf[q * stride + kk] = static_cast<float>(w);
        wsum[q] += w;
      }
    }
  }
};

template <class Src>
inline void downsample_phased(const Src& x, const PhaseTable& tb, int64_t i_begin, int64_t i_end, int16_t* out) {
  const int64_t n = static_cast<int64_t>(x.size());
  const int64_t half = tb.half, taps = tb.taps, stride = tb.stride, Q = tb.Q;
  std::vector<float> xf;
  std::vector<int64_t> bases(BLOCK);
  std::vector<int32_t> qs(BLOCK);
  std::vector<double> accs(BLOCK), wsums(BLOCK);
  for (int64_t b0 = i_begin; b0 < i_end; b0 += BLOCK) {
    const int64_t count = std::min(BLOCK, i_end - b0);
    for (int64_t u = 0; u < count; ++u) {
      double center = static_cast<double>(b0 + u) * tb.ratio;
      int64_t base = saturating_i64(floor_nonneg(center));
      double frac = center - static_cast<double>(base);
      bases[u] = base;
      qs[u] = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(frac * static_cast<double>(Q) + 0.5), 0, Q));
    }
    // The block's input as floats, from the first tap of its first output to past the padded
    // last tap of its last one.
    const int64_t first = bases[0] - half;
    const int64_t last = bases[count - 1] - half + stride;  // exclusive
    xf.resize(static_cast<size_t>(last - first));
    if (first >= 0 && last <= n) {
      x.fill(first, last - first, xf.data());
    } else {
      for (int64_t j = first; j < last; ++j) xf[j - first] = (j >= 0 && j < n) ? static_cast<float>(x[j]) : 0.0f;
    }

    for (int64_t u = 0; u < count; ++u) {
      const int64_t base = bases[u];
      const int64_t q = qs[u];
      if (base - half < 0 || base + half >= n) {
        double acc = 0.0, ws = 0.0;
        for (int64_t kk = 0; kk < taps; ++kk) {
          int64_t j = base + kk - half;
          if (j < 0 || j >= n) continue;
          acc += static_cast<double>(x[j]) * tb.wd[q * stride + kk];
          ws += tb.wd[q * stride + kk];
        }
        accs[u] = acc;
        wsums[u] = ws;
        continue;
      }
      const float* src = &xf[base - half - first];
      const float* w = &tb.wf[q * stride];
      float sum;
#ifdef PARLORA_SSE2
      __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps();
      int64_t kk = 0;
      for (; kk + 8 <= stride; kk += 8) {
        a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_loadu_ps(src + kk), _mm_loadu_ps(w + kk)));
        a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_loadu_ps(src + kk + 4), _mm_loadu_ps(w + kk + 4)));
      }
      for (; kk < stride; kk += 4) a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_loadu_ps(src + kk), _mm_loadu_ps(w + kk)));
      a0 = _mm_add_ps(a0, a1);
      a0 = _mm_add_ps(a0, _mm_movehl_ps(a0, a0));
      a0 = _mm_add_ss(a0, _mm_shuffle_ps(a0, a0, 1));
      sum = _mm_cvtss_f32(a0);
#else
      sum = 0.0f;
      for (int64_t kk = 0; kk < stride; ++kk) sum += src[kk] * w[kk];
#endif
      accs[u] = static_cast<double>(sum);
      wsums[u] = tb.wsum[q];
    }
    normalise_block(accs.data(), count, wsums.data(), 1, out + (b0 - i_begin));
  }
}

template <class Src>
inline void upsample_linear_range(const Src& x, double ratio, uint64_t i_begin, uint64_t i_end, int16_t* out) {
  const size_t n = x.size();
  for (uint64_t i = i_begin; i < i_end; ++i) {
    double pos = static_cast<double>(i) * ratio;
    uint64_t i0 = std::min<uint64_t>(saturating_u64(floor_nonneg(pos)), n - 1);
    uint64_t i1 = std::min<uint64_t>(i0 + 1, n - 1);
    float frac = static_cast<float>(pos - static_cast<double>(i0));
    float a = static_cast<float>(x[static_cast<int64_t>(i0)]);
    float b = static_cast<float>(x[static_cast<int64_t>(i1)]);
    float v = a + frac * (b - a);
    out[i - i_begin] = clamp_to_i16(static_cast<double>(v));
  }
}

// Runs body(begin, end) over [0, total) in up to eight parts on threads of their own (at least
// `grain` items each); the calling thread takes the first part. A thread that cannot start
// leaves its part to the caller.
template <class F>
inline void parallel_ranges(uint64_t total, uint64_t grain, F body) {
  unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  uint64_t parts = std::min<uint64_t>({8, hw, std::max<uint64_t>(1, total / std::max<uint64_t>(1, grain))});
  if (parts <= 1) {
    body(uint64_t{0}, total);
    return;
  }
  std::vector<Thread> threads;
  std::vector<std::pair<uint64_t, uint64_t>> inline_parts;
  for (uint64_t p = 1; p < parts; ++p) {
    uint64_t b = total * p / parts, e = total * (p + 1) / parts;
    try {
      threads.push_back(start_thread(SMALL_STACK_BYTES, [=] { body(b, e); }));
    } catch (const std::system_error&) {
      inline_parts.emplace_back(b, e);
    }
  }
  body(uint64_t{0}, total / parts);
  for (auto& r : inline_parts) body(r.first, r.second);
  for (auto& t : threads) t.join();
}

constexpr uint64_t PARALLEL_GRAIN = 32000;  // outputs: 2 s of audio per part at least

struct NoPrologue {
  void operator()(uint64_t, uint64_t) const {}
};

// The fast resampler over any source, the outputs written through `store(i_begin, samples, count)`.
// Each part of the outputs first runs `prologue(begin, end)` on its thread.
template <class Src, class Store, class Prologue = NoPrologue>
inline void resample_fast(const Src& x, uint32_t rate, uint64_t m, Store store, Prologue prologue = {}) {
  const double ratio = static_cast<double>(rate) / 16000.0;
  auto run = [&](auto&& kernel) {
    parallel_ranges(m, PARALLEL_GRAIN, [&](uint64_t b, uint64_t e) {
      prologue(b, e);
      std::vector<int16_t> chunk(static_cast<size_t>(std::min<uint64_t>(e - b, 65536)));
      for (uint64_t c = b; c < e; c += chunk.size()) {
        uint64_t ce = std::min<uint64_t>(e, c + chunk.size());
        kernel(c, ce, chunk.data());
        store(c, chunk.data(), static_cast<size_t>(ce - c));
      }
    });
  };
  if (rate < TARGET_SAMPLE_RATE) {
    run([&](uint64_t b, uint64_t e, int16_t* out) { upsample_linear_range(x, ratio, b, e, out); });
    return;
  }
  const Kernel kn = make_kernel(x.size(), rate);
  if (rate % TARGET_SAMPLE_RATE == 0) {
    const IntegerTable tb(kn, rate / TARGET_SAMPLE_RATE);
    run([&](uint64_t b, uint64_t e, int16_t* out) {
      downsample_integer(x, tb, static_cast<int64_t>(b), static_cast<int64_t>(e), out);
    });
    return;
  }
  const PhaseTable tb(kn, rate);
  if (tb.usable) {
    run([&](uint64_t b, uint64_t e, int16_t* out) {
      downsample_phased(x, tb, static_cast<int64_t>(b), static_cast<int64_t>(e), out);
    });
    return;
  }
  // Rates with a very long period: the direct form.
  prologue(uint64_t{0}, m);
  std::vector<int16_t> plain(x.size());
  for (size_t j = 0; j < plain.size(); ++j) plain[j] = x[static_cast<int64_t>(j)];
  std::vector<int16_t> y = downsample_direct(plain, kn);
  store(0, y.data(), y.size());
}

}  // namespace resample_kernels
