/*
 * Sends a WAV as a multipart form and turns the reply into text or a French error message.
 * transcribe_with drives the sequence: it checks the key and its destination, builds a fresh
 * request for each attempt, and hands a successful body to transcription_from_answer, which parses
 * it, cleans it and optionally applies spoken punctuation. A request holds views into one
 * heap-allocated form that it keeps alive itself, so attempts share the WAV buffer rather than
 * copy it. Sending, sleeping and random numbers come in through TranscribeEnv, and the functions
 * keep no state between calls.
 */
#include "core/transcription.h"

#include "core/endpoints.h"
#include "core/log.h"
#include "core/punctuation.h"
#include "core/unicode.h"

namespace {

constexpr const char* kNoKeyText = "Aucune clé API configurée. Veuillez renseigner votre clé API Velis.";
constexpr const char* kTimeoutText = "Délai d'attente dépassé (timeout) lors de l'appel à l'API Velis.";

// Builds the result in one left-to-right pass, so inserted text is not searched again. `from` must
// not be empty: find would then match at `pos` without advancing it, and the loop would not end.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  for (;;) {
    size_t hit = s.find(from.data(), pos, from.size());
    if (hit == std::string::npos) break;
    out.append(s, pos, hit - pos);
    out.append(to);
    pos = hit + from.size();
  }
  out.append(s, pos, std::string::npos);
  s = std::move(out);
}

// For attempt 1 this gives "(tentative 1/2), nouvel essai...": the number is that of the attempt
// that just failed.
std::string attempt_suffix(int attempt) {
  return "(tentative " + std::to_string(attempt) + "/" + std::to_string(TRANSCRIBE_MAX_ATTEMPTS) + "), nouvel essai...";
}

}  // namespace

std::string multipart_boundary(const std::function<uint64_t()>& random64) {
  static const char hex[] = "0123456789abcdef";
  std::string b;
  // Four groups of 16 digits and three dashes make 67 characters, within the 70 that MIME allows
  // for a boundary.
  b.reserve(4 * 17 - 1);
  for (int i = 0; i < 4; ++i) {
    if (i) b.push_back('-');
    uint64_t v = random64();
    // Goes from the top four bits down and keeps leading zeros, so the length is fixed: the value
    // 10 gives fifteen "0" and then "a".
    for (int shift = 60; shift >= 0; shift -= 4) b.push_back(hex[(v >> shift) & 0xF]);
  }
  return b;
}

// The two string parameters are storage for the trimmed values, because a part's content is only a
// view. The caller must keep them, `wav` and `config` alive and unchanged for as long as it uses
// the parts.
std::vector<MultipartPart> transcription_parts(const std::vector<uint8_t>& wav, const Config& config,
                                               std::string& language_trimmed, std::string& prompt_trimmed) {
  std::vector<MultipartPart> parts;
  // The file part has to stay first: build_transcription_request takes parts[0] as the WAV and
  // treats the rest as text.
  parts.push_back({"file",
                   std::string_view(reinterpret_cast<const char*>(wav.data()), wav.size()),
                   TRANSCRIPTION_FILE_NAME, TRANSCRIPTION_FILE_TYPE});
  parts.push_back({"model", config.model, {}, {}});
  language_trimmed = std::string(unicode::trim(config.language));
  if (!language_trimmed.empty()) parts.push_back({"language", language_trimmed, {}, {}});
  prompt_trimmed = std::string(unicode::trim(config.custom_prompt));
  if (!prompt_trimmed.empty()) parts.push_back({"prompt", prompt_trimmed, {}, {}});
  return parts;
}

namespace {

// The head of one part, from its "--boundary" line to the blank line before the content.
std::string part_head(const MultipartPart& p, std::string_view boundary) {
  std::string h = "--";
  h.append(boundary);
  h += "\r\nContent-Disposition: form-data; name=\"";
  h += p.name;
  h += '"';
  if (!p.file_name.empty()) {
    h += "; filename=\"";
    h += p.file_name;
    h += '"';
  }
  h += "\r\n";
  if (!p.content_type.empty()) {
    h += "Content-Type: ";
    h += p.content_type;
    h += "\r\n";
  }
  h += "\r\n";
  return h;
}

}  // namespace

size_t multipart_body_length(const std::vector<MultipartPart>& parts, std::string_view boundary) {
  size_t n = 0;
  // Calls the same part_head as the builder, so the two cannot disagree on a head's size; the 2 is
  // the line break after the content.
  for (const MultipartPart& p : parts) n += part_head(p, boundary).size() + p.content.size() + 2;
  return n + 2 + boundary.size() + 4;  // "--" boundary "--\r\n"
}

std::string build_multipart_body(const std::vector<MultipartPart>& parts, std::string_view boundary) {
  std::string body;
  body.reserve(multipart_body_length(parts, boundary));
  for (const MultipartPart& p : parts) {
    body += part_head(p, boundary);
    body.append(p.content);
    body += "\r\n";
  }
  body += "--";
  body.append(boundary);
  body += "--\r\n";
  return body;
}

namespace {

// What the pieces of one request's form point into: the WAV and the text around it.
struct TranscriptionForm {
  // The request's body views point into these members, so none may change once the views are
  // taken.
  SharedWav wav;
  std::string head;  // the file part's head
  std::string tail;  // the end of the file part, the text parts and the closing boundary
};

}  // namespace

HttpRequest build_transcription_request(SharedWav wav, const Config& config, std::string_view normalized_key,
                                        std::string_view boundary) {
  std::string language, prompt;
  std::vector<MultipartPart> parts = transcription_parts(*wav, config, language, prompt);
  auto form = std::make_shared<TranscriptionForm>();
  form->head = part_head(parts[0], boundary);
  // The leading line break ends the file part, whose content is sent separately. Head, WAV and
  // tail joined together are thus byte for byte what build_multipart_body would give for all the
  // parts. The text values are copied here, so the request no longer depends on `config` or the
  // local strings.
  form->tail = "\r\n" + build_multipart_body(std::vector<MultipartPart>(parts.begin() + 1, parts.end()), boundary);
  form->wav = std::move(wav);
  HttpRequest r;
  r.method = "POST";
  r.url = config.api_url;
  r.headers.push_back(bearer_header(normalized_key));
  r.headers.push_back({"Content-Type", "multipart/form-data; boundary=" + std::string(boundary)});
  // The views are taken while `form` is still set, before the move below empties it. That move
  // only transfers ownership of the heap object, so the views stay valid as long as body_keeper
  // lives.
  r.body_pieces = {form->head, std::string_view(reinterpret_cast<const char*>(form->wav->data()), form->wav->size()),
                   form->tail};
  r.body_keeper = std::move(form);
  r.follow_redirects = false;
  return r;
}

HttpRequest build_transcription_request(const std::vector<uint8_t>& wav, const Config& config,
                                        std::string_view normalized_key, std::string_view boundary) {
  return build_transcription_request(std::make_shared<const std::vector<uint8_t>>(wav), config, normalized_key,
                                     boundary);
}

std::string clean_transcription_text(std::string_view text) {
  std::string s(unicode::trim(text));
  replace_all(s, "\u00A0", " ");
  replace_all(s, "\u202F", " ");
  replace_all(s, "\u200B", "");
  replace_all(s, "\uFEFF", "");
  replace_all(s, "\u2018", "'");
  replace_all(s, "\u2019", "'");
  replace_all(s, "\u201C", "\"");
  replace_all(s, "\u201D", "\"");
  replace_all(s, "\u2026", "...");
  return s;
}

namespace {

// The service's own words in an answer without text: {"error": "..."} or, OpenAI-style,
// {"error": {"message": "..."}}; cut to keep the notification readable.
std::optional<std::string> answer_error_message(const JsonValue& v) {
  const JsonValue* e = json_member(v, "error");
  if (!e) return std::nullopt;
  std::optional<std::string> message =
      e->kind == JsonValue::Kind::String ? std::optional<std::string>(e->string) : json_string_member(*e, "message");
  if (!message) return std::nullopt;
  std::string_view trimmed = unicode::trim(*message);
  if (trimmed.empty()) return std::nullopt;
  // The limit counts code points rather than bytes, so the cut cannot split a UTF-8 sequence. A
  // message of 301 characters keeps 300 and gains "...", while one of exactly 300 is returned
  // whole.
  std::u32string chars = unicode::decode_utf8_lossy(trimmed);
  if (chars.size() <= ANSWER_ERROR_MAX_CHARS) return std::string(trimmed);
  return unicode::encode_utf8(std::u32string_view(chars).substr(0, ANSWER_ERROR_MAX_CHARS)) + "...";
}

}  // namespace

std::string answer_without_text_error(const JsonValue& answer) {
  if (std::optional<std::string> message = answer_error_message(answer))
    return std::string(ANSWER_WITHOUT_TEXT) + " : " + *message;
  return std::string(ANSWER_WITHOUT_TEXT) + ".";
}

TranscriptionOutcome transcription_from_answer(std::string_view body, bool format_punctuation) {
  std::string error;
  std::optional<JsonValue> v = parse_answer_json(body, &error);
  if (!v) return TranscriptionOutcome::failure("Erreur décodage réponse JSON : " + error);
  // A success status without a string "text" is no transcription at all (an error object, a
  // proxy's page): an error, so that the audio stays kept for Retry. An empty "text" is silence.
  std::optional<std::string> raw = json_string_member(*v, "text");
  if (!raw) return TranscriptionOutcome::failure(answer_without_text_error(*v));
  // Cleaning comes first, so apply_spoken_punctuation sees plain spaces and straight apostrophes.
  std::string text = clean_transcription_text(*raw);
  if (format_punctuation) text = apply_spoken_punctuation(text);
  return TranscriptionOutcome::success(std::move(text));
}

std::string connection_failure_text() {
  std::string_view origin = PARLORA_SPEECH_SERVICE_ORIGIN;
  size_t sep = origin.find("://");
  // Skips the three characters of "://"; an origin without a scheme is shown whole. The name comes
  // from the built-in origin, not from config.api_url.
  std::string_view domain = sep == std::string_view::npos ? origin : origin.substr(sep + 3);
  return "Erreur de connexion Internet à l'API Velis (" + std::string(domain) + ").";
}

TranscriptionOutcome transcribe_with(const std::vector<uint8_t>& wav, const Config& config,
                                     const TranscribeEnv& env) {
  return transcribe_with(std::make_shared<const std::vector<uint8_t>>(wav), config, env);
}

TranscriptionOutcome transcribe_with(SharedWav wav, const Config& config, const TranscribeEnv& env) {
  std::string key = normalize_api_key(config.api_key);
  // Both checks stand before the loop, so a missing key or a refused destination ends the call
  // without a request being sent.
  if (key.empty()) return TranscriptionOutcome::failure(kNoKeyText);
  if (std::optional<std::string> refused = key_destination_refusal(config.api_url))
    return TranscriptionOutcome::failure(*refused);

  for (int attempt = 1;; ++attempt) {
    // With two attempts, only attempt 1 may reach a `continue`; on attempt 2 every path returns,
    // which is what ends this loop without a condition.
    const bool last = attempt >= TRANSCRIBE_MAX_ATTEMPTS;
    HttpResult result = env.send(build_transcription_request(wav, config, key, multipart_boundary(env.random64)));

    if (!result.response) {
      const HttpFailure& f = result.failure;
      // Other kinds of failure are reported at once, even on the first attempt.
      const bool transient = f.kind == HttpFailureKind::Connect || f.kind == HttpFailureKind::Timeout;
      if (!last && transient) {
        write_log("WARN", "[velis] Erreur réseau transitoire " + attempt_suffix(attempt));
        env.sleep_ms(RETRY_DELAY_MS);
        continue;
      }
      if (f.kind == HttpFailureKind::Timeout) return TranscriptionOutcome::failure(kTimeoutText);
      if (f.kind == HttpFailureKind::Connect) return TranscriptionOutcome::failure(connection_failure_text());
      return TranscriptionOutcome::failure("Erreur réseau Velis : " + f.description);
    }

    HttpResponse& response = *result.response;
    const int status = response.status;
    if (http_status_is_success(status)) {
      HttpBodyRead body = read_whole_body(response);
      // A body that breaks off after a success status is not retried; it fails with the same
      // prefix as malformed JSON.
      if (!body.ok) return TranscriptionOutcome::failure("Erreur décodage réponse JSON : " + body.error);
      return transcription_from_answer(body.bytes, config.format_punctuation);
    }
    // On the last attempt these statuses fall through to the default case below, which reports the
    // status and the error body. Other statuses, 500 and 429 included, are not retried.
    if ((status == 502 || status == 503 || status == 504) && !last) {
      write_log("WARN", "[velis] Erreur serveur " + http_status_text(status) + " " + attempt_suffix(attempt));
      // Done before the sleep so that the connection is not held through the delay. `response`
      // refers to the object destroyed here and must not be used after this line.
      result.response.reset();  // unread: the connection is closed, not reused
      env.sleep_ms(RETRY_DELAY_MS);
      continue;
    }
    switch (status) {
      case 401: return TranscriptionOutcome::failure("Erreur 401 : Clé API Velis invalide ou expirée.");
      case 403: return TranscriptionOutcome::failure("Erreur 403 : Accès interdit avec cette clé API.");
      case 429: return TranscriptionOutcome::failure("Erreur 429 : Trop de requêtes ou quota dépassé.");
      default:
        return TranscriptionOutcome::failure("Erreur API Velis (" + http_status_text(status) +
                                             ") : " + read_error_body_text(response));
    }
  }
}

// Sets just these three fields; the rest keep HttpRequest's defaults, follow_redirects included,
// which the transcription POST turns off.
HttpRequest build_warmup_request(std::string_view url) {
  HttpRequest r;
  r.method = "HEAD";
  r.url = std::string(url);
  r.timeout_ms = WARMUP_TIMEOUT_MS;
  return r;
}
