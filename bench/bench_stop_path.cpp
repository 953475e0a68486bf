// The stop path side by side: the batch recording end over the whole recording
// (finish_recording(RecordedAudio)) against the stop of the one done while recording (the
// collector's last chunks, its end and join, then the tail and the header), for 10, 60 and 300 s
// of 48 kHz stereo and 44.1 kHz mono; with the collector's CPU while recording (10 ms chunks).
// Plain timing, no benchmark library, so that the same program runs natively and under Wine
// (bench/stop_path_matrix.sh runs both with all processors, 2 and 1). Median of a few runs.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "core/capture.h"
#include "core/recording.h"
#include "core/recording_stream.h"
#include "core/thread_start.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

std::vector<int16_t> speech_like(size_t frames, uint32_t rate, uint16_t channels, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 1500.0);
  std::vector<int16_t> x(frames * channels);
  const double w = 2.0 * 3.14159265358979323846 / static_cast<double>(rate);
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i);
    const double v = 9000.0 * std::sin(w * 180.0 * t) + 4000.0 * std::sin(w * 1230.0 * t) + noise(rng);
    for (uint16_t c = 0; c < channels; ++c)
      x[i * channels + c] = static_cast<int16_t>(std::fmax(-32768.0, std::fmin(32767.0, c ? v / 2 : v)));
  }
  return x;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct StreamRun {
  double feed_ms = 0.0;  // the collector's work while recording
  double stop_ms = 0.0;  // channel closed -> outcome in hand
  double finish_ms = 0.0;
  double exit_ms = 0.0;  // the collector thread's end after its result
  std::vector<uint8_t> wav;
};

// As the capture runs it: 10 ms chunks taken by the collector thread. The recording up to its
// last 100 ms is taken as fast as the collector can (its time is the CPU a recording costs);
// the last 100 ms wait on the channel, as a stop finds them, and the stop is timed from the
// close of the channel to the outcome in hand.
StreamRun run_stream(const std::vector<int16_t>& x, uint32_t rate, uint16_t channels, float secs) {
  StreamRun r;
  const size_t chunk = static_cast<size_t>(rate / 100) * channels;
  const size_t tail_from = x.size() > 10 * chunk ? (x.size() - 10 * chunk) / chunk * chunk : 0;
  auto [tx, rx] = make_channel<SampleChunk>();
  auto [fed_tx, fed_rx] = make_channel<double>();
  std::promise<RecordingStream> result;
  std::future<RecordingStream> recording = result.get_future();
  Thread collector = start_thread(SMALL_STACK_BYTES, [&, rx = std::move(rx), fed_tx = fed_tx]() mutable {
    RecordingStream s = start_recording_stream(rate, channels);
    const auto t0 = Clock::now();
    for (size_t at = 0; at < tail_from; at += chunk) {
      SampleChunk c(x.begin() + static_cast<std::ptrdiff_t>(at), x.begin() + static_cast<std::ptrdiff_t>(at + chunk));
      add_to_recording(s, c.data(), c.size());
    }
    fed_tx.send(ms_since(t0));
    while (auto c = rx.recv()) add_to_recording(s, c->data(), c->size());
    result.set_value(std::move(s));
  });
  fed_tx = Sender<double>();
  for (size_t at = tail_from; at < x.size(); at += chunk)
    tx.send(SampleChunk(x.begin() + static_cast<std::ptrdiff_t>(at),
                        x.begin() + static_cast<std::ptrdiff_t>(std::min(x.size(), at + chunk))));
  r.feed_ms = *fed_rx.recv();
  const auto ts = Clock::now();
  tx = Sender<SampleChunk>();  // the stream is dropped: the channel closes
  RecordingStream taken = recording.get();  // the collector's result, as the teardown takes it
  const auto tf = Clock::now();
  RecordingOutcome out = finish_recording(StreamedRecording{std::move(taken), rate, channels, secs});
  r.finish_ms = ms_since(tf);
  r.stop_ms = ms_since(ts);
  const auto tj = Clock::now();
  collector.join();  // the thread's own end, which the stop does not wait for
  r.exit_ms = ms_since(tj);
  r.wav = std::move(out.wav);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--quick") == 0 || std::strncmp(argv[i], "--benchmark", 11) == 0) runs = 1;
  struct Case {
    const char* name;
    uint32_t rate;
    uint16_t channels;
  };
  const Case cases[] = {{"48 kHz stereo", 48000, 2}, {"44.1 kHz mono", 44100, 1}};
  std::printf("%-14s %5s %11s %10s %10s %10s %12s\n", "", "secs", "batch ms", "stop ms", "(tail ms)", "(join ms)",
              "record CPU %");
  bool same = true;
  for (const Case& c : cases) {
    for (int secs : {10, 60, 300}) {
      const std::vector<int16_t> x =
          speech_like(static_cast<size_t>(c.rate) * secs, c.rate, c.channels, static_cast<uint32_t>(secs));
      std::vector<double> batch, stop, tail, feed, join;
      std::vector<uint8_t> batch_wav;
      for (int r = 0; r < runs; ++r) {
        RecordedAudio audio{x, c.rate, c.channels, static_cast<float>(secs)};  // moved in, as at a stop
        const auto t0 = Clock::now();
        RecordingOutcome out = finish_recording(std::move(audio));
        batch.push_back(ms_since(t0));
        if (r == 0) batch_wav = std::move(out.wav);
      }
      for (int r = 0; r < runs; ++r) {
        StreamRun s = run_stream(x, c.rate, c.channels, static_cast<float>(secs));
        stop.push_back(s.stop_ms);
        tail.push_back(s.finish_ms);
        feed.push_back(s.feed_ms);
        join.push_back(s.exit_ms);
        if (s.wav != batch_wav) same = false;
      }
      std::printf("%-14s %5d %11.2f %10.3f %10.3f %10.3f %12.3f\n", c.name, secs, median(batch), median(stop),
                  median(tail), median(join), median(feed) / (secs * 1000.0) * 100.0);
    }
  }
  std::printf("stop: the collector's last 100 ms and its result, the tail and the header\n");
  std::printf("join: the collector thread's own end afterwards (not waited for by the stop)\n");
  std::printf("record CPU: the collector's time over the audio's length, one processor\n");
  if (!same) {
    std::fprintf(stderr, "the stream's WAV differs from the batch form's\n");
    return 1;
  }
  std::printf("WAV identical to the batch form's in every case\n");
  return 0;
}
