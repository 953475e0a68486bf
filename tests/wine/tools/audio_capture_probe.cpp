// Runs the tray's real capture path for a few seconds, then the recording end, and writes the
// WAV it would send. Also times each record start to its first captured chunk.
//
//   audio_capture_probe.exe <seconds> <out.wav> [--device NAME] [--max-secs N] [--latency-runs K]
//                           [--no-prewarm] [--list]
//
// Prints key=value lines (UTF-8); a failed start prints "error=<text>" and exits 2.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/capture.h"
#include "core/recording.h"
#include "win/audio_win.h"
#include "win/utf_win.h"

namespace {

using Clock = std::chrono::steady_clock;

void out(const std::string& line) {
  std::string l = line + "\n";
  std::fwrite(l.data(), 1, l.size(), stdout);
  std::fflush(stdout);
}

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Starts a capture and waits for its first chunk; the start's time and the first chunk's time
// are from the call, in ms (negative: no chunk within 3 s).
struct StartTiming {
  std::optional<std::string> error;
  double start_ms = 0;
  double first_chunk_ms = -1;
};

StartTiming timed_start(const Config& cfg, CaptureState& capture, const EventSender& events) {
  StartTiming t;
  const auto t0 = Clock::now();
  t.error = start_recording_capture(cfg, capture, events);
  t.start_ms = ms_since(t0);
  if (t.error) return t;
  while (ms_since(t0) < 3000) {
    if (capture.sample_counter->load() > 0) {
      t.first_chunk_ms = ms_since(t0);
      break;
    }
    std::this_thread::yield();
  }
  return t;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    out("usage: audio_capture_probe <seconds> <out.wav> [--device NAME] [--max-secs N] [--latency-runs K] "
        "[--no-prewarm] [--list]");
    return 1;
  }
  const double seconds = std::wcstod(argv[1], nullptr);
  const std::wstring out_path = argv[2];
  Config cfg;
  int latency_runs = 0;
  bool prewarm = true;
  bool list = false;
  for (int i = 3; i < argc; ++i) {
    std::wstring a = argv[i];
    if (a == L"--device" && i + 1 < argc) cfg.audio_device = narrow(argv[++i]);
    else if (a == L"--max-secs" && i + 1 < argc) cfg.max_recording_secs = static_cast<uint32_t>(std::wcstoul(argv[++i], nullptr, 10));
    else if (a == L"--latency-runs" && i + 1 < argc) latency_runs = static_cast<int>(std::wcstol(argv[++i], nullptr, 10));
    else if (a == L"--no-prewarm") prewarm = false;
    else if (a == L"--list") list = true;
  }

  if (prewarm) {
    // As the tray does at start-up: the enumerator is made on a thread while the rest starts.
    const auto t0 = Clock::now();
    audio_prewarm();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    out("prewarm_wait_ms=" + std::to_string(static_cast<int>(ms_since(t0))));
  }
  if (list) {
    for (const std::string& name : list_input_device_names()) out("device=" + name);
  }

  auto [tx, rx] = make_channel<AppEvent>();
  EventSender events{tx, GetCurrentThreadId()};
  CaptureState capture;

  // Short recordings that are cancelled: each start's time to its first chunk.
  for (int r = 0; r < latency_runs; ++r) {
    StartTiming t = timed_start(cfg, capture, events);
    if (t.error) {
      out("error=" + *t.error);
      return 2;
    }
    char line[160];
    std::snprintf(line, sizeof line, "latency_run=%d start_ms=%.1f first_chunk_ms=%.1f", r + 1, t.start_ms,
                  t.first_chunk_ms);
    out(line);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    capture.is_recording->store(false);
    cancel_recording_capture(capture);
  }

  const auto t0 = Clock::now();
  StartTiming t = timed_start(cfg, capture, events);
  if (t.error) {
    out("error=" + *t.error);
    return 2;
  }
  capture.is_recording->store(true);
  {
    char line[160];
    std::snprintf(line, sizeof line, "start_ms=%.1f first_chunk_ms=%.1f", t.start_ms, t.first_chunk_ms);
    out(line);
  }
  out("rate=" + std::to_string(capture.sample_rate));
  out("channels=" + std::to_string(capture.channels));
  // Record until the time is up, or until the maximum length posts Stop.
  bool max_stop = false;
  while (ms_since(t0) < seconds * 1000.0) {
    if (auto ev = rx.try_recv()) {
      if (ev->kind == AppEventKind::Stop) {
        max_stop = true;
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  capture.is_recording->store(false);
  const auto ts = Clock::now();
  StreamedRecording audio = stop_recording_capture(capture);
  const double stop_ms = ms_since(ts);
  {
    char line[200];
    std::snprintf(line, sizeof line, "recorded_secs=%.3f duration=%.3f samples=%zu max_stop=%d", ms_since(t0) / 1000.0,
                  static_cast<double>(audio.duration_secs), audio.stream ? static_cast<size_t>(recorded_samples(*audio.stream)) : size_t{0},
                  max_stop ? 1 : 0);
    out(line);
  }

  const auto tf = Clock::now();
  RecordingOutcome outcome = finish_recording(std::move(audio));
  {
    char line[80];
    std::snprintf(line, sizeof line, "finish_ms=%.2f teardown_ms=%.2f", ms_since(tf), stop_ms);
    out(line);
  }
  switch (outcome.kind) {
    case RecordingOutcome::Kind::TooShort:
      out("outcome=too_short");
      return 0;
    case RecordingOutcome::Kind::Silent:
      out("outcome=silent");
      return 0;
    case RecordingOutcome::Kind::Wav:
      break;
  }
  std::ofstream f(std::filesystem::path(out_path), std::ios::binary);
  f.write(reinterpret_cast<const char*>(outcome.wav.data()), static_cast<std::streamsize>(outcome.wav.size()));
  f.close();
  if (!f) {
    out("error=cannot write " + narrow(out_path));
    return 3;
  }
  out("outcome=wav");
  out("wav_bytes=" + std::to_string(outcome.wav.size()));
  return 0;
}
