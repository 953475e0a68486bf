// Strict JSON reading for the program's own files (settings, history). On top of nlohmann's SAX
// parser: a leading byte-order mark is refused (nlohmann skips it), duplicate keys are all kept
// in order (callers decide), nesting deeper than JSON_MAX_DEPTH is refused, and numbers keep their
// kind so that a reader can refuse negatives, fractions and exponents. Plus the one string escaper
// shared by both writers.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

constexpr int JSON_MAX_DEPTH = 128;

struct JsonValue {
  enum class Kind { Null, Bool, Unsigned, Negative, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  uint64_t unsigned_value = 0;  // Unsigned: an integer without sign, fraction or exponent
  std::string string;           // String
  std::vector<JsonValue> elements;                        // Array
  std::vector<std::pair<std::string, JsonValue>> members;  // Object, in file order, duplicates kept
};

// One JSON value (RFC 8259). Only space, tab, line feed and carriage return may surround it; text
// that is not valid UTF-8, a byte-order mark, any syntax error or trailing character gives nothing.
std::optional<JsonValue> parse_json_strict(std::string_view text);

// Appends `s` as a JSON string literal: \" \\ \b \f \n \r \t, \u00xx (lower-case hex) for the other
// control characters, every other byte as is (UTF-8 passes through; the solidus is not escaped).
void append_json_string(std::string& out, std::string_view s);
std::string json_quote(std::string_view s);
