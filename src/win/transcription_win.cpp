#include "win/transcription_win.h"

#include <windows.h>

#include <memory>
#include <random>

#include "win/http_win.h"

namespace {

// Boundaries only need to be unpredictable for the body; random_device draws from rand_s here.
uint64_t random64() {
  static thread_local std::random_device device;
  return (static_cast<uint64_t>(device()) << 32) ^ static_cast<uint64_t>(device());
}

TranscribeEnv product_env() {
  TranscribeEnv env;
  env.send = http_sender();
  env.sleep_ms = [](uint32_t ms) { Sleep(ms); };
  env.random64 = random64;
  return env;
}

}  // namespace

TranscriptionOutcome transcribe(const std::vector<uint8_t>& wav, const Config& config) {
  return transcribe_with(wav, config, product_env());
}

void run_transcription_worker(EventSender sender, std::vector<uint8_t> wav, Config config,
                              std::optional<std::string> target_window) {
  TranscriptionOutcome outcome;
  // The requests send the WAV from this very buffer (moved in, never copied).
  auto shared = std::make_shared<std::vector<uint8_t>>(std::move(wav));
  try {
    outcome = transcribe_with(shared, config, product_env());
  } catch (const std::exception& e) {
    // The loop waits for exactly one TranscriptionDone: it comes whatever happened.
    outcome = TranscriptionOutcome::failure(std::string("Erreur réseau Velis : ") + e.what());
  }
  config = Config{};
  // Back to the loop for Retry: moved out when no request holds it any more; copied in the rare
  // case of a write cancelled by the deadline that WinHTTP has not finished with yet.
  if (shared.use_count() == 1)
    wav = std::move(*shared);
  else
    wav = *shared;
  post_event(sender, AppEvent::transcription_done(std::move(outcome), std::move(wav), std::move(target_window)));
}

void run_warmup_request(std::string url) {
  try {
    HttpResult ignored = http_client().send(build_warmup_request(url));
    (void)ignored;
  } catch (...) {
  }
}
