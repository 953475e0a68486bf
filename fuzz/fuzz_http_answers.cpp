// The answer handling of the transcription, the model list and the update manifest on any
// bytes: the first byte picks the status, the rest is the body. Never a crash, and the
// invariants the callers rely on hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/log.h"
#include "core/transcription.h"
#include "core/unicode.h"
#include "core/updates.h"

namespace {

HttpSend replay(int status, const std::string& body) {
  return [status, body](const HttpRequest&) {
    HttpResponse r;
    r.status = status;
    r.read_body = [body](size_t limit) { return HttpBodyRead{true, body.substr(0, limit), {}}; };
    return HttpResult::answered(std::move(r));
  };
}

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const int statuses[] = {200, 201, 204, 299, 301, 401, 403, 404, 429, 500, 502, 503, 504, 599};
  const int status = statuses[data[0] % (sizeof statuses / sizeof statuses[0])];
  const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);

  for (bool punctuation : {false, true}) {
    TranscriptionOutcome t = transcription_from_answer(body, punctuation);
    check(unicode::is_valid_utf8(t.text));
  }

  Config c;
  c.api_key = "k";
  TranscribeEnv env{replay(status, body), [](uint32_t) {}, [] { return uint64_t{42}; }};
  TranscriptionOutcome t = transcribe_with({1, 2, 3}, c, env);
  check(unicode::is_valid_utf8(t.text));
  if (!http_status_is_success(status)) check(!t.ok && t.text.size() < ERROR_BODY_MAX_BYTES * 3 + 200);

  ModelListOutcome m = list_models_with("k", DEFAULT_API_URL, replay(status, body));
  check(m.ok || !m.error.empty());
  for (size_t i = 1; i < m.models.size(); ++i) check(!compare_model_ids(m.models[i], m.models[i - 1]));

  UpdateCheckOutcome u = check_update_with(UPDATE_MANIFEST_URL, replay(status, body));
  check(u.ok || !u.error.empty());
  if (u.ok) check(u.info.is_newer == version_is_newer(parse_version(u.info.version), parse_version("3.1.0")));
  parse_version(body);
  return 0;
}
