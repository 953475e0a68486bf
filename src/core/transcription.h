// One WAV turned into text by the Velis service: the multipart request, one retry of a transient
// failure, every error text, the cleaning of the answer and the spoken punctuation. Written
// against an HttpSend (core/http.h) so that the whole policy runs without a network; the Win32
// entry points (transcribe, the worker thread, the warm-up) are in win/transcription_win.h.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_event.h"
#include "core/config.h"
#include "core/http.h"

constexpr int TRANSCRIBE_MAX_ATTEMPTS = 2;
constexpr uint32_t RETRY_DELAY_MS = 800;
constexpr uint32_t WARMUP_TIMEOUT_MS = 4000;
constexpr const char* TRANSCRIPTION_FILE_NAME = "speech.wav";
constexpr const char* TRANSCRIPTION_FILE_TYPE = "audio/wav";

// Four 64-bit numbers from `random64`, each as 16 lower-case hex digits, joined by "-".
std::string multipart_boundary(const std::function<uint64_t()>& random64);

struct MultipartPart {
  std::string name;
  std::string_view content;  // not owned
  std::string file_name;     // with content_type: a file part
  std::string content_type;
};
// The parts of the form in order: "file", "model", then "language" and "prompt" when not blank.
// The views point into `wav` and `config`.
std::vector<MultipartPart> transcription_parts(const std::vector<uint8_t>& wav, const Config& config,
                                               std::string& language_trimmed, std::string& prompt_trimmed);
// The exact length of the multipart/form-data body (RFC 7578) of `parts`, known before building.
size_t multipart_body_length(const std::vector<MultipartPart>& parts, std::string_view boundary);
std::string build_multipart_body(const std::vector<MultipartPart>& parts, std::string_view boundary);

// A recording's WAV shared between the worker and the requests that send it.
using SharedWav = std::shared_ptr<const std::vector<uint8_t>>;

// The POST of one attempt: `api_url` as stored, "Authorization: Bearer <key>", the form with its
// "Content-Type: multipart/form-data; boundary=..." header, redirects not followed. The form goes
// out in pieces (the head of the file part, the WAV from its own buffer, the rest), so that the
// recording's length costs nothing before the upload starts.
HttpRequest build_transcription_request(SharedWav wav, const Config& config, std::string_view normalized_key,
                                        std::string_view boundary);
// The same for a WAV the caller keeps: copied once into a shared buffer.
HttpRequest build_transcription_request(const std::vector<uint8_t>& wav, const Config& config,
                                        std::string_view normalized_key, std::string_view boundary);

// Trim, then the typographic replacements (no-break spaces, zero-width characters, curly
// quotes, ellipsis). Not trimmed again afterwards.
std::string clean_transcription_text(std::string_view text);
// A 2xx body: the decoding failure; the failure answer_without_text_error when the answer has no
// string "text" (an empty string is success: no speech); else success with the cleaned "text",
// spoken punctuation applied when `format_punctuation` is on.
TranscriptionOutcome transcription_from_answer(std::string_view body, bool format_punctuation);

constexpr const char* ANSWER_WITHOUT_TEXT = "Réponse de l'API Velis sans texte de transcription";
constexpr size_t ANSWER_ERROR_MAX_CHARS = 300;
// ANSWER_WITHOUT_TEXT, then " : " and the service's "error" (a string, or an object's string
// "message"), cut after 300 characters; a full stop when it gives none.
std::string answer_without_text_error(const JsonValue& answer);

// "Erreur de connexion Internet à l'API Velis (api.velis.fr)." with the service's domain.
std::string connection_failure_text();

struct TranscribeEnv {
  HttpSend send;
  std::function<void(uint32_t ms)> sleep_ms;
  std::function<uint64_t()> random64;
};

// The whole of transcribe: empty-key check, key destination check, two attempts, error texts,
// WARN lines through write_log, answer handling.
TranscriptionOutcome transcribe_with(SharedWav wav, const Config& config, const TranscribeEnv& env);
// The same for a WAV the caller keeps: copied once into a shared buffer.
TranscriptionOutcome transcribe_with(const std::vector<uint8_t>& wav, const Config& config,
                                     const TranscribeEnv& env);

// HEAD without a key, 4 s.
HttpRequest build_warmup_request(std::string_view url);
