#include "core/config.h"

#include <bitset>

#include "core/json_strict.h"
#include "core/unicode.h"

Config default_config() { return Config{}; }

// The members are listed by hand: one added to Config but not here would let two records that
// differ only in it compare equal.
bool operator==(const Config& a, const Config& b) {
  return a.api_key == b.api_key && a.api_url == b.api_url && a.model == b.model && a.language == b.language &&
         a.hotkey == b.hotkey && a.sound_feedback == b.sound_feedback && a.show_notifications == b.show_notifications &&
         a.autostart == b.autostart && a.theme == b.theme && a.format_punctuation == b.format_punctuation &&
         a.floating_indicator == b.floating_indicator && a.hotkey_mode == b.hotkey_mode &&
         a.audio_device == b.audio_device && a.restore_clipboard == b.restore_clipboard &&
         a.custom_prompt == b.custom_prompt && a.max_recording_secs == b.max_recording_secs;
}

namespace {

enum class FieldKind { Text, Bool, U32 };
// `kind` decides which member pointer may be used: `text` for Text, `flag` for Bool. A U32 row has
// neither, because reader and writer name max_recording_secs directly; a second U32 row would
// share that member.
struct Field {
  const char* name;
  FieldKind kind;
  std::string Config::*text;
  bool Config::*flag;
};

// The sixteen keys, in file order.
const Field kFields[] = {
    {"api_key", FieldKind::Text, &Config::api_key, nullptr},
    {"api_url", FieldKind::Text, &Config::api_url, nullptr},
    {"model", FieldKind::Text, &Config::model, nullptr},
    {"language", FieldKind::Text, &Config::language, nullptr},
    {"hotkey", FieldKind::Text, &Config::hotkey, nullptr},
    {"sound_feedback", FieldKind::Bool, nullptr, &Config::sound_feedback},
    {"show_notifications", FieldKind::Bool, nullptr, &Config::show_notifications},
    {"autostart", FieldKind::Bool, nullptr, &Config::autostart},
    {"theme", FieldKind::Text, &Config::theme, nullptr},
    {"format_punctuation", FieldKind::Bool, nullptr, &Config::format_punctuation},
    {"floating_indicator", FieldKind::Bool, nullptr, &Config::floating_indicator},
    {"hotkey_mode", FieldKind::Text, &Config::hotkey_mode, nullptr},
    {"audio_device", FieldKind::Text, &Config::audio_device, nullptr},
    {"restore_clipboard", FieldKind::Bool, nullptr, &Config::restore_clipboard},
    {"custom_prompt", FieldKind::Text, &Config::custom_prompt, nullptr},
    {"max_recording_secs", FieldKind::U32, nullptr, nullptr},
};
// Sizes the reader's duplicate check and tells the writer which row is last, so a new row needs no
// separate count.
constexpr size_t kFieldCount = sizeof kFields / sizeof kFields[0];

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
// The size test must come first: with a shorter `s` the subtraction would wrap and substr would
// throw.
bool ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

}  // namespace

std::string config_to_json(const Config& c) {
  std::string out = "{\n";
  for (size_t i = 0; i < kFieldCount; ++i) {
    const Field& f = kFields[i];
    out += "  ";
    append_json_string(out, f.name);
    out += ": ";
    // Dereferencing a null member pointer is undefined, so a row's kind has to match the pointer
    // it fills.
    switch (f.kind) {
      case FieldKind::Text: append_json_string(out, c.*(f.text)); break;
      case FieldKind::Bool: out += (c.*(f.flag)) ? "true" : "false"; break;
      case FieldKind::U32: out += std::to_string(c.max_recording_secs); break;
    }
    // JSON allows no comma after the last member: with sixteen rows, i = 15 gets the bare line
    // feed.
    out += i + 1 < kFieldCount ? ",\n" : "\n";
  }
  out += "}";
  return out;
}

std::optional<Config> parse_config_json(std::string_view text) {
  auto root = parse_json_strict(text);
  if (!root || root->kind != JsonValue::Kind::Object) return std::nullopt;
  // Starting from the defaults is what fills in missing keys. The record is local, so a later
  // rejection hands out nothing half-filled.
  Config c = default_config();
  std::bitset<kFieldCount> seen;
  for (auto& [key, value] : root->members) {
    size_t i = 0;
    while (i < kFieldCount && key != kFields[i].name) ++i;
    if (i == kFieldCount) continue;  // not a field: skipped (it parsed, so it is valid JSON)
    // Bits follow table positions, so the order of keys in the file is free and only a repeated
    // field name fails.
    if (seen[i]) return std::nullopt;
    seen[i] = true;
    const Field& f = kFields[i];
    switch (f.kind) {
      case FieldKind::Text:
        // One value of the wrong kind rejects the whole record, not just its field; resolve_config
        // then goes on with the defaults.
        if (value.kind != JsonValue::Kind::String) return std::nullopt;
        c.*(f.text) = value.string;
        break;
      case FieldKind::Bool:
        if (value.kind != JsonValue::Kind::Bool) return std::nullopt;
        c.*(f.flag) = value.boolean;
        break;
      case FieldKind::U32:
        // The range test must precede the cast: 4294967296 would otherwise be stored as 0. Zero
        // itself is accepted.
        if (value.kind != JsonValue::Kind::Unsigned || value.unsigned_value > 0xFFFFFFFFull) return std::nullopt;
        c.max_recording_secs = static_cast<uint32_t>(value.unsigned_value);
        break;
    }
  }
  return c;
}

std::string normalize_api_key(std::string_view key) {
  std::string_view k = unicode::trim(key);
  // Both prefixes are four characters long. Only one is dropped: " API= abc " gives "abc", but
  // "API=API=x" gives "API=x", and "Api=" is left alone.
  if (starts_with(k, "API=") || starts_with(k, "api=")) k = unicode::trim(k.substr(4));
  return std::string(k);
}

bool api_key_present(std::string_view key) { return !normalize_api_key(key).empty(); }

std::optional<std::string> legacy_key_from_text(std::string_view bytes) {
  if (!unicode::is_valid_utf8(bytes)) return std::nullopt;
  std::string key = normalize_api_key(bytes);
  if (key.empty()) return std::nullopt;
  return key;
}

// Looks at white space only: "API=" is not blank here, although normalize_api_key reduces it to
// nothing.
bool api_key_is_blank(std::string_view key) { return unicode::trim(key).empty(); }

std::string models_url(std::string_view api_url) {
  std::string_view u = unicode::trim(api_url);
  while (!u.empty() && u.back() == '/') u.remove_suffix(1);
  if (u.empty()) return BUILTIN_MODELS_URL;
  constexpr std::string_view kTranscriptions = "/audio/transcriptions";
  // Tested before the "/v1/" search because it keeps a longer path:
  // "host/v1/x/audio/transcriptions" gives "host/v1/x/models", where the search would give
  // "host/v1/models".
  if (ends_with(u, kTranscriptions)) return std::string(u.substr(0, u.size() - kTranscriptions.size())) + "/models";
  // Cuts at the first "/v1/" and drops what follows: "host/v1/chat" gives "host/v1/models".
  size_t v1 = u.find("/v1/");
  if (v1 != std::string_view::npos) return std::string(u.substr(0, v1)) + "/v1/models";
  return BUILTIN_MODELS_URL;
}

Config resolve_config(const std::optional<std::string>& config_bytes,
                      const std::function<std::string(const std::string&)>& unprotect,
                      const std::function<std::optional<std::string>()>& legacy_bytes) {
  Config c = default_config();
  if (config_bytes) {
    if (auto parsed = parse_config_json(*config_bytes)) c = std::move(*parsed);
  }
  // An empty stored key skips `unprotect`. From here on the record holds the usable key, not the
  // stored form.
  c.api_key = c.api_key.empty() ? std::string() : unprotect(c.api_key);
  if (api_key_is_blank(c.api_key)) {
    if (auto bytes = legacy_bytes()) {
      // Legacy text that yields no key leaves api_key as it was.
      if (auto key = legacy_key_from_text(*bytes)) c.api_key = std::move(*key);
    }
  }
  return c;
}

std::string join_path_text(std::string_view base, std::string_view name) {
  if (base.empty()) return std::string(name);
  std::string out(base);
  if (base.back() != '\\' && base.back() != '/') out.push_back('\\');
  out.append(name);
  return out;
}

bool is_absolute_path_text(std::string_view p) {
  auto sep = [](char c) { return c == '\\' || c == '/'; };
  if (p.size() >= 2 && sep(p[0]) && sep(p[1])) return true;
  const bool drive = p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':';
  // `drive` is false below three characters, so p[2] is read only when it exists; "C:dir" fails
  // here on the "d".
  return drive && sep(p[2]);
}

std::optional<std::string> data_dir_from(const std::optional<std::string>& localappdata,
                                         const std::optional<std::string>& known_local_appdata) {
  if (localappdata && is_absolute_path_text(*localappdata)) return join_path_text(*localappdata, "parlora");
  if (known_local_appdata && is_absolute_path_text(*known_local_appdata))
    return join_path_text(*known_local_appdata, "parlora");
  return std::nullopt;
}
