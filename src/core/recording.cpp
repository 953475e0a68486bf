// The recording end. The resampler has two forms: the direct one (one sine and cosine per tap,
// kept as the oracle) and the fast one the stop path uses, which looks the kernel weights up in
// per-phase tables. For integer ratios every output is centred on an input sample, so one table
// and the direct form's summation order give the same bits; vectors of outputs are summed side
// by side. Other ratios repeat with a period of Q outputs (input rate / 16000 = P / Q); the
// table holds each phase's weights and the sums run in float, which stays far inside half a
// sample of the direct form.
#include "core/recording.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numeric>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define PARLORA_SSE2 1
#endif

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double CUTOFF_FACTOR = 0.45;
constexpr double HALF_WIDTH_FACTOR = 4.0;
constexpr double WEIGHT_EPSILON = 1e-9;

// Float-to-integer conversions that saturate and give 0 for NaN.
uint64_t saturating_u64(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(v);
}
int64_t saturating_i64(double v) {
  if (std::isnan(v)) return 0;
  if (v <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  if (v >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(v);
}

int16_t clamp_to_i16(double v) {
  if (std::isnan(v)) return 0;
  v = std::clamp(v, -32768.0, 32767.0);
  return static_cast<int16_t>(v);
}

uint64_t output_length(size_t n, double ratio) {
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

std::vector<int16_t> upsample_linear(const std::vector<int16_t>& x, double ratio) {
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

Kernel make_kernel(size_t n, uint32_t rate) {
  Kernel k;
  k.ratio = static_cast<double>(rate) / 16000.0;
  k.half = saturating_i64(std::ceil(HALF_WIDTH_FACTOR * k.ratio));
  k.fc = CUTOFF_FACTOR / k.ratio;
  k.m = output_length(n, k.ratio);
  return k;
}

std::vector<int16_t> downsample_direct(const std::vector<int16_t>& x, const Kernel& kn) {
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

// ---- integer ratio R: output i is centred on input i*R ------------------------------------

std::vector<int16_t> downsample_integer(const std::vector<int16_t>& x, const Kernel& kn, int64_t R) {
  const int64_t n = static_cast<int64_t>(x.size());
  const int64_t half = kn.half;  // 4R
  const int64_t taps = 2 * half + 1;
  std::vector<double> wt(static_cast<size_t>(taps));
  for (int64_t k = -half; k <= half; ++k) wt[k + half] = tap_weight(static_cast<double>(k), kn.fc, half);
  double wsum_full = 0.0;
  for (double w : wt) wsum_full += w;

  const int64_t m = static_cast<int64_t>(kn.m);
  std::vector<int16_t> out(static_cast<size_t>(m));

  // Outputs whose taps leave the input: the direct form's order with tabled weights.
  auto edge = [&](int64_t i) {
    double acc = 0.0, wsum = 0.0;
    const int64_t base = i * R;
    for (int64_t kk = 0; kk < taps; ++kk) {
      int64_t j = base + kk - half;
      if (j < 0 || j >= n) continue;
      acc += static_cast<double>(x[j]) * wt[kk];
      wsum += wt[kk];
    }
    out[i] = normalised_output(acc, wsum);
  };

  // Interior: i*R - half >= 0 and i*R + half <= n - 1.
  const int64_t lo = std::min<int64_t>(m, (half + R - 1) / R);
  const int64_t hi = n - 1 - half >= 0 ? std::min<int64_t>(m, (n - 1 - half) / R + 1) : 0;  // exclusive
  for (int64_t i = 0; i < std::min(lo, m); ++i) edge(i);
  if (hi <= lo) {
    for (int64_t i = lo; i < m; ++i) edge(i);
    return out;
  }

  // Blocks of outputs; the block's input split into R phases, x[q*R + p] at phase[p][q - q0],
  // so that tap k of consecutive outputs reads consecutive doubles.
  constexpr int64_t BLOCK = 1024;
  const int64_t spread = half / R;  // 4
  const int64_t plen = BLOCK + 2 * spread + 8;
  std::vector<double> phases(static_cast<size_t>(R * plen));
  std::vector<double> acc(BLOCK);
  std::vector<int64_t> tap_offset(static_cast<size_t>(taps));  // tap kk of output t reads phases[off + t]
  for (int64_t kk = 0; kk < taps; ++kk) tap_offset[kk] = (kk % R) * plen + kk / R;
  for (int64_t b0 = lo; b0 < hi; b0 += BLOCK) {
    const int64_t count = std::min(BLOCK, hi - b0);
    const int64_t q0 = b0 - spread;
    for (int64_t p = 0; p < R; ++p) {
      double* ph = &phases[p * plen];
      for (int64_t t = 0; t < count + 2 * spread + 1; ++t) {
        int64_t j = (q0 + t) * R + p;
        ph[t] = j < n ? static_cast<double>(x[j]) : 0.0;
      }
    }
    std::fill(acc.begin(), acc.begin() + count, 0.0);
    int64_t t = 0;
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
    for (int64_t u = 0; u < count; ++u) out[b0 + u] = normalised_output(acc[u], wsum_full);
  }
  for (int64_t i = std::max(hi, lo); i < m; ++i) edge(i);
  return out;
}

// ---- other ratios: Q phases of the fractional centre ----------------------------------------

constexpr size_t MAX_TABLE_ENTRIES = size_t(1) << 22;

bool downsample_phased(const std::vector<int16_t>& x, const Kernel& kn, uint32_t rate, std::vector<int16_t>& out) {
  const int64_t n = static_cast<int64_t>(x.size());
  const int64_t Q = 16000 / std::gcd<int64_t>(rate, 16000);
  const int64_t half = kn.half;
  const int64_t taps = 2 * half + 1;
  const int64_t stride = (taps + 3) / 4 * 4;  // padded with zero weights
  if (static_cast<size_t>((Q + 1) * stride) > MAX_TABLE_ENTRIES) return false;

  // Phase q is a centre q/Q past its base sample; q = Q is the next sample, which the direct
  // form meets when i*ratio rounds just below a whole number.
  std::vector<double> wd(static_cast<size_t>((Q + 1) * stride), 0.0);
  std::vector<float> wf(wd.size(), 0.0f);
  std::vector<double> wsum(static_cast<size_t>(Q + 1), 0.0);
  for (int64_t q = 0; q <= Q; ++q) {
    const double frac = static_cast<double>(q) / static_cast<double>(Q);
    for (int64_t kk = 0; kk < taps; ++kk) {
      double w = tap_weight(static_cast<double>(kk - half) - frac, kn.fc, half);
      wd[q * stride + kk] = w;
      wf[q * stride + kk] = static_cast<float>(w);
      wsum[q] += w;
    }
  }

  const int64_t m = static_cast<int64_t>(kn.m);
  out.assign(static_cast<size_t>(m), 0);
  constexpr int64_t BLOCK = 1024;
  std::vector<float> xf;
  std::vector<int64_t> bases(BLOCK);
  std::vector<int32_t> qs(BLOCK);
  for (int64_t b0 = 0; b0 < m; b0 += BLOCK) {
    const int64_t count = std::min(BLOCK, m - b0);
    for (int64_t u = 0; u < count; ++u) {
      double center = static_cast<double>(b0 + u) * kn.ratio;
      int64_t base = saturating_i64(std::floor(center));
      double frac = center - static_cast<double>(base);
      bases[u] = base;
      qs[u] = static_cast<int32_t>(std::clamp<int64_t>(std::llround(frac * static_cast<double>(Q)), 0, Q));
    }
    // The block's input as floats, from the first tap of its first output to past the padded
    // last tap of its last one.
    const int64_t first = bases[0] - half;
    const int64_t last = bases[count - 1] - half + stride;  // exclusive
    xf.resize(static_cast<size_t>(last - first));
    for (int64_t j = first; j < last; ++j) xf[j - first] = (j >= 0 && j < n) ? static_cast<float>(x[j]) : 0.0f;

    for (int64_t u = 0; u < count; ++u) {
      const int64_t base = bases[u];
      const int64_t q = qs[u];
      if (base - half < 0 || base + half >= n) {
        double acc = 0.0, ws = 0.0;
        for (int64_t kk = 0; kk < taps; ++kk) {
          int64_t j = base + kk - half;
          if (j < 0 || j >= n) continue;
          acc += static_cast<double>(x[j]) * wd[q * stride + kk];
          ws += wd[q * stride + kk];
        }
        out[b0 + u] = normalised_output(acc, ws);
        continue;
      }
      const float* src = &xf[base - half - first];
      const float* w = &wf[q * stride];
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
      out[b0 + u] = normalised_output(static_cast<double>(sum), wsum[q]);
    }
  }
  return true;
}

}  // namespace

std::string wav_log_line(float duration_secs, size_t wav_bytes) {
  char secs[64];
  std::snprintf(secs, sizeof secs, "%.2f", static_cast<double>(duration_secs));
  return std::string("Audio capturé : ") + secs + "s (" + std::to_string(wav_bytes) + " octets). Envoi à Velis...";
}

std::string wav_notice_body(float duration_secs, const std::string& model) {
  char secs[64];
  std::snprintf(secs, sizeof secs, "%.1f", static_cast<double>(duration_secs));
  return std::string("Traitement de ") + secs + "s d'audio via " + model + "...";
}

std::vector<int16_t> mix_to_mono(const std::vector<int16_t>& s, uint16_t channels) {
  if (channels < 2) return s;
  const size_t c = channels;
  const size_t frames = (s.size() + c - 1) / c;
  std::vector<int16_t> out(frames);
  const size_t full = s.size() / c;
  if (c == 2) {
    const int16_t* p = s.data();
    for (size_t f = 0; f < full; ++f) out[f] = static_cast<int16_t>((int32_t{p[2 * f]} + int32_t{p[2 * f + 1]}) / 2);
  } else {
    for (size_t f = 0; f < full; ++f) {
      int32_t sum = 0;
      for (size_t k = 0; k < c; ++k) sum += s[f * c + k];
      out[f] = static_cast<int16_t>(sum / static_cast<int32_t>(c));
    }
  }
  if (full < frames) {
    const size_t start = full * c;
    int32_t sum = 0;
    for (size_t k = start; k < s.size(); ++k) sum += s[k];
    out[full] = static_cast<int16_t>(sum / static_cast<int32_t>(s.size() - start));
  }
  return out;
}

SilenceStats silence_stats(const std::vector<int16_t>& mono) {
  SilenceStats st;
  if (mono.empty()) return st;
  // Exact integer sums: the same value as a double sum for every recording quiet enough for the
  // verdict to depend on it (below 2^53).
  uint32_t peak = 0;
  uint64_t sum = 0;
  for (int16_t v : mono) {
    int32_t a = v < 0 ? -int32_t{v} : int32_t{v};
    peak = std::max(peak, static_cast<uint32_t>(a));
    sum += static_cast<uint64_t>(a) * static_cast<uint64_t>(a);
  }
  st.peak = peak;
  st.rms = std::sqrt(static_cast<double>(sum) / static_cast<double>(mono.size()));
  return st;
}

bool is_silent(const SilenceStats& s) { return s.peak < SILENCE_PEAK && s.rms < SILENCE_RMS; }

std::vector<int16_t> resample_to_16k_reference(const std::vector<int16_t>& x, uint32_t rate) {
  if (rate == 0 || rate == TARGET_SAMPLE_RATE || x.empty()) return x;
  const double ratio = static_cast<double>(rate) / 16000.0;
  if (rate < TARGET_SAMPLE_RATE) return upsample_linear(x, ratio);
  return downsample_direct(x, make_kernel(x.size(), rate));
}

std::vector<int16_t> resample_to_16k(const std::vector<int16_t>& x, uint32_t rate) {
  if (rate == 0 || rate == TARGET_SAMPLE_RATE || x.empty()) return x;
  const double ratio = static_cast<double>(rate) / 16000.0;
  if (rate < TARGET_SAMPLE_RATE) return upsample_linear(x, ratio);
  const Kernel kn = make_kernel(x.size(), rate);
  if (rate % TARGET_SAMPLE_RATE == 0) return downsample_integer(x, kn, rate / TARGET_SAMPLE_RATE);
  std::vector<int16_t> out;
  if (downsample_phased(x, kn, rate, out)) return out;
  return downsample_direct(x, kn);
}

std::vector<uint8_t> encode_wav(const std::vector<int16_t>& samples) {
  const uint32_t data_bytes = static_cast<uint32_t>(samples.size() * 2);
  std::vector<uint8_t> wav(WAV_HEADER_BYTES + size_t{data_bytes});
  uint8_t* p = wav.data();
  auto put32 = [&](size_t at, uint32_t v) {
    for (int b = 0; b < 4; ++b) p[at + b] = static_cast<uint8_t>(v >> (8 * b));
  };
  auto put16 = [&](size_t at, uint16_t v) {
    p[at] = static_cast<uint8_t>(v);
    p[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  std::memcpy(p, "RIFF", 4);
  put32(4, 36 + data_bytes);
  std::memcpy(p + 8, "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);
  put16(22, 1);
  put32(24, TARGET_SAMPLE_RATE);
  put32(28, TARGET_SAMPLE_RATE * 2);
  put16(32, 2);
  put16(34, 16);
  std::memcpy(p + 36, "data", 4);
  put32(40, data_bytes);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (!samples.empty()) std::memcpy(p + WAV_HEADER_BYTES, samples.data(), samples.size() * 2);
#else
  for (size_t i = 0; i < samples.size(); ++i) put16(WAV_HEADER_BYTES + 2 * i, static_cast<uint16_t>(samples[i]));
#endif
  return wav;
}

RecordingOutcome finish_recording(RecordedAudio audio) {
  RecordingOutcome out;
  if (!audio.samples || audio.samples->empty() || audio.duration_secs < MIN_RECORDING_SECS) {
    out.kind = RecordingOutcome::Kind::TooShort;
    return out;
  }
  std::vector<int16_t> mono = mix_to_mono(*audio.samples, audio.channels);
  audio.samples.reset();
  if (is_silent(silence_stats(mono))) {
    out.kind = RecordingOutcome::Kind::Silent;
    return out;
  }
  std::vector<int16_t> resampled = resample_to_16k(mono, audio.sample_rate);
  out.kind = RecordingOutcome::Kind::Wav;
  out.wav = encode_wav(resampled);
  out.duration_secs = audio.duration_secs;
  return out;
}
