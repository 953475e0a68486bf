/*
 * Asks the Velis service for its models and the product site for its manifest, and turns each
 * answer into an outcome the UI can show. Both requests go through the caller's HttpSend and share
 * one shape: build the request, send it, sort out a missing response, a bad status and unreadable
 * JSON, then hand the parsed value to a function that does no I/O. Model ids are ordered by class
 * and then by bytes, versions as lists of numbers. Nothing is kept between calls, and an outcome
 * has ok set only once the JSON has been read.
 */
#include "core/updates.h"

#include <algorithm>

#include "core/config.h"
#include "core/endpoints.h"
#include "core/unicode.h"

namespace {

// The class is the first sort key, 0 before 1. The search runs on a lower-case copy, so
// "Whisper-Large" and "whisper-large" both give 0.
int model_class(std::string_view id) {
  std::string lower = unicode::to_lower(id);
  return lower.find("whisper") != std::string::npos || lower.find("audio") != std::string::npos ? 0 : 1;
}

// The fallback stands in only for a member that is missing or not a string. A string of blanks is
// still a string and comes back empty. The trimmed view points into s, so it is copied before s
// goes away.
std::string trimmed_string_member(const JsonValue& v, std::string_view name, std::string fallback) {
  std::optional<std::string> s = json_string_member(v, name);
  return s ? std::string(unicode::trim(*s)) : std::move(fallback);
}

}  // namespace

// Class decides before spelling: "whisper-x" sorts ahead of "alpha" although 'a' < 'w'. Equal ids
// return false both ways, which the sort's strict ordering requires.
bool compare_model_ids(std::string_view a, std::string_view b) {
  int ca = model_class(a), cb = model_class(b);
  if (ca != cb) return ca < cb;
  return a < b;  // char_traits<char> compares as unsigned bytes
}

std::vector<std::string> model_ids_from_json(const JsonValue& answer) {
  std::vector<std::string> ids;
  const JsonValue* data = json_member(answer, "data");
  // An answer without a "data" array yields an empty list, not an error, so list_models_with still
  // reports ok for it.
  if (!data || data->kind != JsonValue::Kind::Array) return ids;
  for (const JsonValue& e : data->elements)
    if (std::optional<std::string> id = json_string_member(e, "id")) ids.push_back(std::move(*id));
  // Duplicate ids are kept, so the count shown to the user is the number of entries that had an
  // id.
  std::stable_sort(ids.begin(), ids.end(),
                   [](const std::string& a, const std::string& b) { return compare_model_ids(a, b); });
  return ids;
}

std::optional<uint32_t> next_version_number(std::string_view text, size_t& pos) {
  while (pos < text.size()) {
    while (pos < text.size() && (text[pos] < '0' || text[pos] > '9')) ++pos;
    if (pos >= text.size()) break;
    uint64_t value = 0;
    // After the value passes 32 bits it stops growing, so the 64-bit sum cannot wrap however long
    // the run is. The remaining digits are still consumed; otherwise the tail of "4294967296123"
    // would be read as a number of its own.
    bool fits = true;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      if (fits) {
        value = value * 10 + static_cast<uint64_t>(text[pos] - '0');
        if (value > 0xFFFFFFFFull) fits = false;
      }
      ++pos;
    }
    // An oversized run falls through to the outer loop, which looks for the next run.
    if (fits) return static_cast<uint32_t>(value);
  }
  return std::nullopt;
}

// Whatever stands between the digits only separates them: "v3.1.0" gives {3, 1, 0}. Text with no
// digits gives an empty list.
std::vector<uint32_t> parse_version(std::string_view text) {
  std::vector<uint32_t> out;
  size_t pos = 0;
  while (std::optional<uint32_t> n = next_version_number(text, pos)) out.push_back(*n);
  return out;
}

// The arguments are swapped on purpose: the candidate is newer when current sorts before it. {3,
// 10} beats {3, 9} because numbers are compared, not text; equal lists give false, and an empty
// candidate is never newer.
bool version_is_newer(const std::vector<uint32_t>& candidate, const std::vector<uint32_t>& current) {
  return std::lexicographical_compare(current.begin(), current.end(), candidate.begin(), candidate.end());
}

UpdateInfo update_info_from_json(const JsonValue& manifest) {
  UpdateInfo info;
  info.current_version = PARLORA_VERSION_TEXT;
  info.version = trimmed_string_member(manifest, "version", {});
  info.changelog = trimmed_string_member(manifest, "changelog", {});
  info.download_url = trimmed_string_member(manifest, "download_url", WEB_SITE_URL);
  // Both fields must be filled before this line. A manifest without a version parses to an empty
  // list and so never announces an update.
  info.is_newer = version_is_newer(parse_version(info.version), parse_version(info.current_version));
  return info;
}

std::string update_notice_body(std::string_view version) {
  return "Parlora v" + std::string(version) + " est disponible ! Rendez-vous dans À propos ou sur le site officiel.";
}

ModelListOutcome list_models_with(std::string_view api_key, std::string_view api_url, const HttpSend& send) {
  ModelListOutcome out;
  std::string key = normalize_api_key(api_key);
  if (key.empty()) {
    out.error = MISSING_API_KEY_TEXT;
    return out;
  }
  HttpRequest request;
  request.method = "GET";
  request.url = models_url(api_url);
  // The finished URL is checked before the key is put in a header, so a refused destination gets
  // neither the key nor a request.
  if (std::optional<std::string> refused = key_destination_refusal(request.url)) {
    out.error = *refused;
    return out;
  }
  request.headers.push_back(bearer_header(key));
  request.timeout_ms = MODELS_TIMEOUT_MS;
  // The check above saw request.url only; a followed redirect could lead to a destination it never
  // examined.
  request.follow_redirects = false;

  HttpResult result = send(request);
  // No response means the exchange itself failed. An HTTP error status still arrives as a response
  // and is handled further down.
  if (!result.response) {
    out.error = "Impossible de joindre l'API : " + result.failure.description;
    return out;
  }
  HttpResponse& response = *result.response;
  if (http_status_is_success(response.status)) {
    std::string error;
    std::optional<JsonValue> v = read_answer_json(response, &error);
    if (!v) {
      out.error = "Erreur décodage JSON : " + error;
      return out;
    }
    out.ok = true;
    out.models = model_ids_from_json(*v);
    return out;
  }
  // Tested ahead of the general error text so that a rejected key gets a message the user can act
  // on.
  if (response.status == 401) {
    out.error = "Clé API invalide ou refusée (Erreur 401).";
    return out;
  }
  out.error = "Erreur API (" + http_status_text(response.status) + ") : " + read_error_body_text(response);
  return out;
}

UpdateCheckOutcome check_update_with(std::string_view manifest_url, const HttpSend& send) {
  UpdateCheckOutcome out;
  HttpRequest request;
  request.method = "GET";
  request.url = std::string(manifest_url);
  request.timeout_ms = UPDATE_TIMEOUT_MS;

  HttpResult result = send(request);
  if (!result.response) {
    out.error = "Impossible de joindre le serveur de mise à jour : " + result.failure.description;
    return out;
  }
  HttpResponse& response = *result.response;
  if (!http_status_is_success(response.status)) {
    out.error = "Réponse serveur : HTTP " + http_status_text(response.status);
    return out;
  }
  std::string error;
  std::optional<JsonValue> v = read_answer_json(response, &error);
  if (!v) {
    out.error = "Format JSON invalide : " + error;
    return out;
  }
  out.ok = true;
  // ok says that the manifest was read, not that an update exists; that is info.is_newer.
  out.info = update_info_from_json(*v);
  return out;
}
