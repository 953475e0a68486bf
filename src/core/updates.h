// The model list of the Velis service and the update check against the product web site's
// manifest: request building, answer parsing, model order and version comparison. Written
// against an HttpSend (core/http.h); the Win32 entry points are in win/updates_win.h.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http.h"

constexpr uint32_t MODELS_TIMEOUT_MS = 10000;
constexpr uint32_t UPDATE_TIMEOUT_MS = 4000;

struct UpdateInfo {
  std::string current_version;  // the build's own (PARLORA_VERSION_TEXT)
  std::string version;          // trimmed; empty when missing or not a string
  std::string changelog;        // trimmed; empty when missing or not a string
  std::string download_url;     // trimmed; the web site's home page when missing or not a string
  bool is_newer = false;        // version > current_version, by parse_version
};

// The error of a model list (or connection test) asked for without a key.
inline constexpr const char* MISSING_API_KEY_TEXT = "Veuillez saisir une clé API.";

struct ModelListOutcome {
  bool ok = false;
  std::vector<std::string> models;  // ok: sorted by compare_model_ids
  std::string error;                // !ok: French text
};

struct UpdateCheckOutcome {
  bool ok = false;
  UpdateInfo info;    // ok
  std::string error;  // !ok: French text
};

// Speech models (lower-case form contains "whisper" or "audio") first, then byte order.
bool compare_model_ids(std::string_view a, std::string_view b);
// The "id" strings of the objects of "data", in array order, then stably sorted.
std::vector<std::string> model_ids_from_json(const JsonValue& answer);

// The next run of ASCII digits in `rest` at or after `pos` that fits in 32 bits, skipping runs
// that do not; `pos` moves past it. Nothing at the end.
std::optional<uint32_t> next_version_number(std::string_view text, size_t& pos);
std::vector<uint32_t> parse_version(std::string_view text);
// Element by element; a proper prefix is smaller.
bool version_is_newer(const std::vector<uint32_t>& candidate, const std::vector<uint32_t>& current);

UpdateInfo update_info_from_json(const JsonValue& manifest);

// The notification of run_update_notice.
constexpr const char* UPDATE_NOTICE_TITLE = "Mise à jour disponible";
std::string update_notice_body(std::string_view version);

// GET of models_url(api_url) with the normalised key, 10 s, redirects not followed.
ModelListOutcome list_models_with(std::string_view api_key, std::string_view api_url, const HttpSend& send);
// GET of `manifest_url`, 4 s, no key.
UpdateCheckOutcome check_update_with(std::string_view manifest_url, const HttpSend& send);
