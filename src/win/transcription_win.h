// The transcription on the shared HTTP client: the blocking call, the worker thread body the
// event loop starts for every stopped recording and every Retry, and the start-up warm-up.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/app_event.h"
#include "core/config.h"
#include "core/transcription.h"

// Blocking; at most two times the 45 s deadline plus the 800 ms pause.
TranscriptionOutcome transcribe(const std::vector<uint8_t>& wav, const Config& config);

// Thread body: transcribe, then post exactly one TranscriptionDone with the outcome, the WAV
// (moved back, for Retry) and `target_window` unchanged. Start it on a thread of its own.
void run_transcription_worker(EventSender sender, std::vector<uint8_t> wav, Config config,
                              std::optional<std::string> target_window);

// Thread body started once at start-up with models_url(api_url): HEAD, no key, 4 s; the answer
// or the error is dropped. It opens the pooled connection the first dictation reuses.
void run_warmup_request(std::string url);
