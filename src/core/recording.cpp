// The batch recording end: the too-short and silence tests, the mono mix, the resampling and
// the WAV over a whole recording at once (the stop path does the same work while recording,
// recording_stream.cpp, and gives the same bytes).
#include "core/recording.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "core/resample_kernels.h"
#include "core/thread_start.h"

using namespace resample_kernels;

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

namespace {

// Returning tens of megabytes to the system takes milliseconds the event loop need not wait
// for: a large buffer is released on a thread of its own.
void release_in_background(std::optional<std::vector<int16_t>>& samples) {
  if (!samples || samples->size() < (size_t(1) << 20)) return;
  try {
    start_detached(SMALL_STACK_BYTES, [buffer = std::move(*samples)]() mutable { std::vector<int16_t>().swap(buffer); });
  } catch (const std::system_error&) {
    // Released here instead.
  }
  samples.reset();
}

}  // namespace

// The steps of the recording end in one pass where they can share it: the mono mix is read
// straight from the interleaved samples, and the resampled samples go straight into the WAV.
RecordingOutcome finish_recording(RecordedAudio audio) {
  RecordingOutcome out;
  if (!audio.samples || audio.samples->empty() || audio.duration_secs < MIN_RECORDING_SECS) {
    out.kind = RecordingOutcome::Kind::TooShort;
    return out;
  }
  const std::vector<int16_t>& s = *audio.samples;
  const size_t c = audio.channels < 2 ? 1 : audio.channels;
  const MixedSource mono{s.data(), s.size(), c, (s.size() + c - 1) / c};
  const uint64_t n = mono.size();
  const uint32_t rate = audio.sample_rate;
  const bool unchanged = rate == 0 || rate == TARGET_SAMPLE_RATE;
  const uint64_t m = unchanged ? n : output_length(n, static_cast<double>(rate) / 16000.0);
  out.wav.resize(WAV_HEADER_BYTES + static_cast<size_t>(m) * 2);
  uint8_t* data = out.wav.data() + WAV_HEADER_BYTES;
  write_wav_header(out.wav.data(), static_cast<uint32_t>(m * 2));

  // The silence sums run on the resampling threads, each over the stretch of the mono mix its
  // outputs come from (the stretches meet exactly), while that stretch is in its cache. A
  // silent recording's WAV is then thrown away.
  std::mutex stats_lock;
  SilenceSums total;
  auto stats_part = [&](uint64_t b, uint64_t e) {
    SilenceSums part = silence_sums_of_mix(s.data(), s.size(), c, b * n / m, e * n / m);
    std::lock_guard<std::mutex> g(stats_lock);
    total.add(part);
  };
  if (unchanged) {
    parallel_ranges(m, 1u << 20, [&](uint64_t b, uint64_t e) {
      stats_part(b, e);
      std::vector<int16_t> chunk(static_cast<size_t>(std::min<uint64_t>(e - b, 65536)));
      for (uint64_t i = b; i < e; i += chunk.size()) {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(e - i, chunk.size()));
        for (size_t k = 0; k < count; ++k) chunk[k] = mono[static_cast<int64_t>(i + k)];
        put_samples(data + 2 * i, chunk.data(), count);
      }
    });
  } else {
    resample_fast(
        mono, rate, m, [&](uint64_t at, const int16_t* x, size_t count) { put_samples(data + 2 * at, x, count); },
        stats_part);
  }
  if (is_silent(silence_stats_of(total, n))) {
    out = RecordingOutcome{};
    out.kind = RecordingOutcome::Kind::Silent;
    release_in_background(audio.samples);
    return out;
  }
  out.kind = RecordingOutcome::Kind::Wav;
  out.duration_secs = audio.duration_secs;
  release_in_background(audio.samples);
  return out;
}
