#include "core/json_strict.h"

#include <nlohmann/json.hpp>

#include "core/unicode.h"

namespace {

// Builds a JsonValue tree from nlohmann's SAX events. nlohmann reports every copy of a repeated
// key, so members keep duplicates; the depth counter enforces the nesting limit.
class Builder {
 public:
  using json = nlohmann::json;

  bool null() { return put(JsonValue{}); }
  bool boolean(bool b) {
    JsonValue v;
    v.kind = JsonValue::Kind::Bool;
    v.boolean = b;
    return put(std::move(v));
  }
  // nlohmann reports every number with a minus sign here, "-0" included.
  bool number_integer(json::number_integer_t) {
    JsonValue v;
    v.kind = JsonValue::Kind::Negative;
    return put(std::move(v));
  }
  bool number_unsigned(json::number_unsigned_t u) {
    JsonValue v;
    v.kind = JsonValue::Kind::Unsigned;
    v.unsigned_value = u;
    return put(std::move(v));
  }
  // Fractions, exponents, and integers too large for 64 bits.
  bool number_float(json::number_float_t, const json::string_t&) {
    JsonValue v;
    v.kind = JsonValue::Kind::Float;
    return put(std::move(v));
  }
  bool string(json::string_t& s) {
    JsonValue v;
    v.kind = JsonValue::Kind::String;
    v.string = std::move(s);
    return put(std::move(v));
  }
  bool binary(json::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(JsonValue::Kind::Object); }
  bool key(json::string_t& k) {
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(JsonValue::Kind::Array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  std::optional<JsonValue> take() {
    if (!done_ || !stack_.empty()) return std::nullopt;
    return std::move(root_);
  }

 private:
  bool open(JsonValue::Kind kind) {
    if (static_cast<int>(stack_.size()) >= JSON_MAX_DEPTH) return false;
    JsonValue v;
    v.kind = kind;
    JsonValue* slot = place(std::move(v));
    if (!slot) return false;
    stack_.push_back(slot);
    return true;
  }
  bool close() {
    if (stack_.empty()) return false;
    stack_.pop_back();
    if (stack_.empty()) done_ = true;
    return true;
  }
  bool put(JsonValue v) {
    if (!place(std::move(v))) return false;
    if (stack_.empty()) done_ = true;
    return true;
  }
  // Stores a value in the current container (or as the root) and returns where it now lives.
  // Pointers into vectors stay valid: only the innermost container grows while it is open.
  JsonValue* place(JsonValue v) {
    if (stack_.empty()) {
      if (done_) return nullptr;
      root_ = std::move(v);
      return &root_;
    }
    JsonValue* top = stack_.back();
    if (top->kind == JsonValue::Kind::Array) {
      top->elements.push_back(std::move(v));
      return &top->elements.back();
    }
    top->members.emplace_back(std::move(pending_key_), std::move(v));
    pending_key_.clear();
    return &top->members.back().second;
  }

  JsonValue root_;
  std::vector<JsonValue*> stack_;
  std::string pending_key_;
  bool done_ = false;
};

}  // namespace

std::optional<JsonValue> parse_json_strict(std::string_view text) {
  // nlohmann skips a leading byte-order mark silently; here it is an error like any other
  // character before the value.
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) return std::nullopt;
  if (!unicode::is_valid_utf8(text)) return std::nullopt;
  if (text.empty()) return std::nullopt;
  Builder b;
  bool ok = nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &b, nlohmann::json::input_format_t::json,
                                      /*strict=*/true, /*ignore_comments=*/false);
  if (!ok) return std::nullopt;
  return b.take();
}

void append_json_string(std::string& out, std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

std::string json_quote(std::string_view s) {
  std::string out;
  append_json_string(out, s);
  return out;
}
