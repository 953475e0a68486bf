// The batch recording end's cost on a 300-second recording (the stop itself only finishes what
// the collector did while recording: bench_stop_path.cpp): the direct and the tabled resampler
// side by side (48 kHz, 44.1 kHz), and the whole recording end (mix, silence test, resampling,
// WAV) for 48 kHz stereo. The direct form runs one iteration only: about 120 million sines and cosines.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/recording.h"

namespace {

// The fixed seed gives the same samples on every run with the same standard library, so timings of
// different runs stay comparable.
std::vector<int16_t> speech_like(size_t n, uint32_t rate, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 1500.0);
  std::vector<int16_t> x(n);
  const double w = 2.0 * 3.14159265358979323846 / static_cast<double>(rate);
  for (size_t i = 0; i < n; ++i) {
    double t = static_cast<double>(i);
    double v = 9000.0 * std::sin(w * 180.0 * t) + 4000.0 * std::sin(w * 1230.0 * t) + noise(rng);
    // The clamp comes before the cast because converting a double outside the int16_t range is
    // undefined. The two sines reach 13,000 at most, but the normal noise has no bound.
    x[i] = static_cast<int16_t>(std::fmax(-32768.0, std::fmin(32767.0, v)));
  }
  return x;
}

const std::vector<int16_t>& mono_48k() {
  // Built at the first call and kept until exit: 300 * 48,000 = 14,400,000 samples. The benchmarks
  // share it by const reference, so none of them may change it.
  static std::vector<int16_t> x = speech_like(300 * 48000, 48000, 1);
  return x;
}
const std::vector<int16_t>& mono_44k() {
  static std::vector<int16_t> x = speech_like(300 * 44100, 44100, 2);
  return x;
}
const std::vector<int16_t>& stereo_48k() {
  // Interleaved as left, right, left, right, with the right channel at half level: a left sample
  // of 1001 is followed by 500.
  static std::vector<int16_t> x = [] {
    const std::vector<int16_t>& l = mono_48k();
    std::vector<int16_t> s(l.size() * 2);
    for (size_t i = 0; i < l.size(); ++i) {
      s[2 * i] = l[i];
      s[2 * i + 1] = static_cast<int16_t>(l[i] / 2);
    }
    return s;
  }();
  return x;
}

// Mean seconds per iteration under each run's key, filled by run_timed and read by main for the
// closing table. The keys there must match the ones given to run_timed letter for letter.
std::map<std::string, double>& seconds_per_run() {
  static std::map<std::string, double> m;
  return m;
}

// `prepare` runs outside the measured time (the event loop hands the samples over by moving).
template <class P, class F>
void run_timed(benchmark::State& state, const std::string& key, P prepare, F f) {
  // The time is also taken by hand because main needs it after the library has reported. This
  // total stops before `out` is destroyed, while the library's own time includes freeing it.
  double total = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    auto input = prepare();
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    auto out = f(std::move(input));
    benchmark::DoNotOptimize(out.data());
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  // The library may call a benchmark several times with growing iteration counts. Each call
  // overwrites the entry, so the last and longest measurement stays.
  seconds_per_run()[key] = total / static_cast<double>(state.iterations());
}

// For work that only reads shared samples: the prepared input is a dummy 0 that the wrapper
// ignores.
template <class F>
void run_timed(benchmark::State& state, const std::string& key, F f) {
  run_timed(state, key, [] { return 0; }, [&](int) { return f(); });
}

void BM_Resample48kMono_Direct(benchmark::State& state) {
  const auto& x = mono_48k();
  run_timed(state, "48k direct", [&] { return resample_to_16k_reference(x, 48000); });
}
void BM_Resample48kMono_Tabled(benchmark::State& state) {
  const auto& x = mono_48k();
  run_timed(state, "48k tabled", [&] { return resample_to_16k(x, 48000); });
}
void BM_Resample44k1Mono_Direct(benchmark::State& state) {
  const auto& x = mono_44k();
  run_timed(state, "44.1k direct", [&] { return resample_to_16k_reference(x, 44100); });
}
void BM_Resample44k1Mono_Tabled(benchmark::State& state) {
  const auto& x = mono_44k();
  run_timed(state, "44.1k tabled", [&] { return resample_to_16k(x, 44100); });
}
void BM_StopPath48kStereo(benchmark::State& state) {
  const auto& x = stereo_48k();
  // Each iteration needs its own copy of the 28,800,000 values because finish_recording consumes
  // the recording. Copying in the prepare step keeps that cost out of the time.
  run_timed(
      state, "stop path", [&] { return RecordedAudio{x, 48000, 2, 300.0f}; },
      [&](RecordedAudio audio) {
        RecordingOutcome out = finish_recording(std::move(audio));
        return out.wav;
      });
}
void BM_StopPath48kStereo_Direct(benchmark::State& state) {
  const auto& x = stereo_48k();
  // The same kind of recording end, put together by hand from its stages so that the reference
  // resampler can take the place of the tabled one.
  run_timed(
      state, "stop path direct", [&] { return x; },
      [&](std::vector<int16_t> samples) {
    std::vector<int16_t> mono = mix_to_mono(samples, 2);
    bool silent = is_silent(silence_stats(mono));
    // Nothing else uses the silence result here, so without this the compiler could drop the test
    // from the measured work.
    benchmark::DoNotOptimize(silent);
    return encode_wav(resample_to_16k_reference(mono, 48000));
  });
}

// The two resamplers must agree bit for bit at 48 kHz before anything is timed.
void check_equal() {
  const auto& x = mono_48k();
  // Five seconds, 240,000 samples, keep the slow direct form affordable at each start.
  std::vector<int16_t> head(x.begin(), x.begin() + 48000 * 5);
  if (resample_to_16k(head, 48000) != resample_to_16k_reference(head, 48000)) {
    std::fprintf(stderr, "tabled and direct resamplers differ at 48 kHz\n");
    std::exit(1);
  }
}

}  // namespace

BENCHMARK(BM_Resample48kMono_Direct)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Resample48kMono_Tabled)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_Resample44k1Mono_Direct)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Resample44k1Mono_Tabled)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_StopPath48kStereo_Direct)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StopPath48kStereo)->Unit(benchmark::kMillisecond)->MinTime(0.5);

int main(int argc, char** argv) {
  // The recordings are generated before any benchmark starts, so that no first call pays for them.
  // The stereo one builds the 48 kHz mono one on the way.
  mono_44k();
  stereo_48k();
  check_equal();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto& s = seconds_per_run();
  auto ratio = [&](const char* slow, const char* fast) {
    // A filter on the command line can leave out either run. The counts are tested first because
    // operator[] would insert a zero entry, and a zero time would be divided by. With 2 s against
    // 0.01 s the line shows 2000.0 ms, 10.00 ms and 200.0x.
    if (s.count(slow) && s.count(fast) && s[fast] > 0)
      std::printf("%-14s direct %8.1f ms, tabled %7.2f ms: %6.1fx faster\n", fast, s[slow] * 1e3, s[fast] * 1e3,
                  s[slow] / s[fast]);
  };
  std::printf("\n300 s of audio:\n");
  ratio("48k direct", "48k tabled");
  ratio("44.1k direct", "44.1k tabled");
  ratio("stop path direct", "stop path");
  if (s.count("stop path")) std::printf("batch recording end, 48 kHz stereo: %.2f ms\n", s["stop path"] * 1e3);
  return 0;
}
