// The recording end while recording. The mono mix is kept only from the first input sample
// that an output still to come can reach; an output is computed once every input sample of its
// window has arrived, by the kernels the batch form uses, so it is the batch form's output (the
// recording's length only matters to the outputs whose window passes its end, and those wait
// for the stop).
#include "core/recording_stream.h"

#include <optional>

#include "core/resample_kernels.h"

using namespace resample_kernels;

namespace {

enum class Mode { Copy, Up, Integer, Phased, Direct };

// Outputs are computed in batches of about 100 ms: at the stop at most this many (plus the
// filter's reach) remain.
constexpr uint64_t BATCH_OUTPUTS = 1600;
// The mono samples no output needs any more are dropped once they are this many.
constexpr uint64_t DROP_AT = 65536;
constexpr uint64_t PART_OUTPUTS = 16384;
// Room for 10 s of output at first, as the collector's buffer had for its samples.
constexpr size_t OUTPUT_RESERVE = 160000;

// The mono mix from `start` on, as the kernels read a source: x[j], x.size(), x.fill().
struct WindowSource {
  const int16_t* p;  // mono[start]
  int64_t start;
  size_t n;  // mono samples so far (or in all, at the stop)
  int16_t operator[](int64_t j) const { return p[j - start]; }
  size_t size() const { return n; }
  template <class T>
  void fill(int64_t j0, int64_t count, T* dst) const {
    const int16_t* q = p + (j0 - start);
    for (int64_t k = 0; k < count; ++k) dst[k] = static_cast<T>(q[k]);
  }
};

}  // namespace

struct RecordingStream::State {
  uint32_t rate = TARGET_SAMPLE_RATE;
  size_t channels = 1;
  Mode mode = Mode::Copy;
  double ratio = 1.0;
  int64_t half = 0;
  std::optional<IntegerTable> integer;
  std::optional<PhaseTable> phased;

  uint64_t samples_in = 0;
  int32_t frame_sum = 0;  // the frame in progress (several channels)
  size_t frame_count = 0;

  SilenceSums sums;
  uint64_t mono_n = 0;
  std::vector<int16_t> window;  // mono[window_start, mono_n)
  uint64_t window_start = 0;

  std::vector<uint8_t> wav;  // header room, then the outputs so far
  uint64_t done = 0;         // outputs written
  std::vector<int16_t> scratch;
};

void RecordingStream::Release::operator()(State* s) const { delete s; }

namespace {

using State = RecordingStream::State;

uint64_t input_floor(double pos) { return saturating_u64(floor_nonneg(pos)); }

// Whether output i has every input sample it reads among the first n (as the kernels index).
bool ready(const State& s, uint64_t i, uint64_t n) {
  switch (s.mode) {
    case Mode::Copy:
      return i < n;
    case Mode::Up:
      return input_floor(static_cast<double>(i) * s.ratio) + 1 < n;
    case Mode::Integer:
      return static_cast<int64_t>(i) * s.integer->R + s.half < static_cast<int64_t>(n);
    case Mode::Phased:
      return saturating_i64(floor_nonneg(static_cast<double>(i) * s.ratio)) + s.half < static_cast<int64_t>(n);
    case Mode::Direct:
      return false;
  }
  return false;
}

// The end of the run of outputs from s.done on that n input samples make ready.
uint64_t ready_end(const State& s, uint64_t n) {
  if (s.mode == Mode::Direct) return s.done;
  if (s.mode == Mode::Copy) return n;
  const double reach = static_cast<double>(s.half) + 1.0;
  const double est = (static_cast<double>(n) - reach) / s.ratio;
  uint64_t e = est > static_cast<double>(s.done) ? static_cast<uint64_t>(est) : s.done;
  while (e > s.done && !ready(s, e - 1, n)) --e;
  while (ready(s, e, n)) ++e;
  return e;
}

// The first mono sample that output i (and every later one) reads.
uint64_t first_input(const State& s, uint64_t i) {
  switch (s.mode) {
    case Mode::Copy:
      return i;
    case Mode::Up:
      return input_floor(static_cast<double>(i) * s.ratio);
    case Mode::Integer: {
      const int64_t j = static_cast<int64_t>(i) * s.integer->R - s.half;
      return j > 0 ? static_cast<uint64_t>(j) : 0;
    }
    case Mode::Phased: {
      const int64_t j = saturating_i64(floor_nonneg(static_cast<double>(i) * s.ratio)) - s.half;
      return j > 0 ? static_cast<uint64_t>(j) : 0;
    }
    case Mode::Direct:
      return 0;
  }
  return 0;
}

void append_outputs(State& s, const int16_t* y, size_t count) {
  const size_t at = s.wav.size();
  s.wav.resize(at + 2 * count);
  put_samples(s.wav.data() + at, y, count);
}

// Outputs [s.done, end) with the recording `n` mono samples long as far as they can tell.
void produce(State& s, uint64_t end, uint64_t n) {
  const WindowSource x{s.window.data(), static_cast<int64_t>(s.window_start), static_cast<size_t>(n)};
  while (s.done < end) {
    const uint64_t e = std::min(end, s.done + PART_OUTPUTS);
    const size_t count = static_cast<size_t>(e - s.done);
    s.scratch.resize(count);
    int16_t* y = s.scratch.data();
    switch (s.mode) {
      case Mode::Copy:
        for (size_t k = 0; k < count; ++k) y[k] = x[static_cast<int64_t>(s.done + k)];
        break;
      case Mode::Up:
        upsample_linear_range(x, s.ratio, s.done, e, y);
        break;
      case Mode::Integer:
        downsample_integer(x, *s.integer, static_cast<int64_t>(s.done), static_cast<int64_t>(e), y);
        break;
      case Mode::Phased:
        downsample_phased(x, *s.phased, static_cast<int64_t>(s.done), static_cast<int64_t>(e), y);
        break;
      case Mode::Direct:
        return;
    }
    append_outputs(s, y, count);
    s.done = e;
  }
  const uint64_t keep = std::min(first_input(s, s.done), s.mono_n);
  if (keep - s.window_start >= DROP_AT) {
    s.window.erase(s.window.begin(), s.window.begin() + static_cast<std::ptrdiff_t>(keep - s.window_start));
    s.window_start = keep;
  }
}

void push_mono(State& s, int32_t v) {
  s.sums.add(v);
  s.window.push_back(static_cast<int16_t>(v));
  ++s.mono_n;
}

}  // namespace

RecordingStream start_recording_stream(uint32_t sample_rate, uint16_t channels) {
  RecordingStream stream;
  stream.state.reset(new State);
  State& s = *stream.state;
  s.rate = sample_rate;
  s.channels = channels < 2 ? 1 : channels;
  s.wav.reserve(WAV_HEADER_BYTES + 2 * OUTPUT_RESERVE);
  s.wav.resize(WAV_HEADER_BYTES);
  if (sample_rate == 0 || sample_rate == TARGET_SAMPLE_RATE) return stream;
  s.ratio = static_cast<double>(sample_rate) / 16000.0;
  if (sample_rate < TARGET_SAMPLE_RATE) {
    s.mode = Mode::Up;
    return stream;
  }
  const Kernel kn = make_kernel(1, sample_rate);
  s.half = kn.half;
  if (sample_rate % TARGET_SAMPLE_RATE == 0) {
    s.mode = Mode::Integer;
    s.integer.emplace(kn, sample_rate / TARGET_SAMPLE_RATE);
    return stream;
  }
  s.phased.emplace(kn, sample_rate);
  s.mode = s.phased->usable ? Mode::Phased : Mode::Direct;
  if (!s.phased->usable) s.phased.reset();
  return stream;
}

void add_to_recording(RecordingStream& stream, const int16_t* samples, size_t count) {
  State& s = *stream.state;
  s.samples_in += count;
  const size_t c = s.channels;
  if (c == 1) {
    for (size_t k = 0; k < count; ++k) push_mono(s, samples[k]);
  } else {
    for (size_t k = 0; k < count; ++k) {
      s.frame_sum += samples[k];
      if (++s.frame_count == c) {
        push_mono(s, s.frame_sum / static_cast<int32_t>(c));
        s.frame_sum = 0;
        s.frame_count = 0;
      }
    }
  }
  const uint64_t end = ready_end(s, s.mono_n);
  if (end - s.done >= BATCH_OUTPUTS) produce(s, end, s.mono_n);
}

uint64_t recorded_samples(const RecordingStream& stream) { return stream.state ? stream.state->samples_in : 0; }

RecordingOutcome finish_recording(StreamedRecording audio) {
  RecordingOutcome out;
  if (!audio.stream || !audio.stream->state || audio.stream->state->samples_in == 0 ||
      audio.duration_secs < MIN_RECORDING_SECS) {
    out.kind = RecordingOutcome::Kind::TooShort;
    return out;
  }
  State& s = *audio.stream->state;
  if (s.frame_count > 0) {  // a short last frame is averaged over its own count
    push_mono(s, s.frame_sum / static_cast<int32_t>(s.frame_count));
    s.frame_count = 0;
  }
  const uint64_t n = s.mono_n;
  if (is_silent(silence_stats_of(s.sums, n))) {
    out.kind = RecordingOutcome::Kind::Silent;
    return out;
  }
  const uint64_t m = s.mode == Mode::Copy ? n : output_length(static_cast<size_t>(n), s.ratio);
  if (s.mode == Mode::Direct) {
    // Rates whose phase table would be too large: the direct form over everything, as the
    // batch form does (the window was never shortened).
    std::vector<int16_t> y = downsample_direct(s.window, make_kernel(s.window.size(), s.rate));
    append_outputs(s, y.data(), y.size());
    s.done = y.size();
  } else {
    produce(s, m, n);
  }
  write_wav_header(s.wav.data(), static_cast<uint32_t>(m * 2));
  out.kind = RecordingOutcome::Kind::Wav;
  out.wav = std::move(s.wav);
  out.duration_secs = audio.duration_secs;
  return out;
}
