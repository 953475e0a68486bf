/*
 * Decodes, checks, encodes, trims and changes the case of UTF-8 text. All reading of bytes goes
 * through decode_one, whose `len` tells the calling loops how far to advance, on valid and invalid
 * input alike; all writing goes through append_utf8. Character properties and case mappings are
 * binary searches in the constant tables of unicode_tables.inc, so there is no mutable shared
 * state.
 */
#include "core/unicode.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace unicode {
namespace {

// Both ends are inclusive. in_ranges needs its table sorted by `first`, without overlaps.
struct CodeRange {
  char32_t first, last;
};
// Tables are sorted by `cp` for the binary search. Unused places in `map` are 0 and are skipped by
// map_case.
struct CaseEntry {
  char32_t cp;
  char32_t map[3];
};

#include "unicode_tables.inc"

template <size_t N>
bool in_ranges(const CodeRange (&table)[N], char32_t c) {
  // Finds the first range that starts after `c`, so only the one before it can contain `c`. With
  // ranges 30-39 and 41-5A, 3A leads back to 30-39 and fails on its end.
  auto it = std::upper_bound(std::begin(table), std::end(table), c,
                             [](char32_t v, const CodeRange& r) { return v < r.first; });
  return it != std::begin(table) && c <= std::prev(it)->last;
}

template <size_t N>
std::u32string map_case(const CaseEntry (&table)[N], char32_t c) {
  auto it = std::lower_bound(std::begin(table), std::end(table), c,
                             [](const CaseEntry& e, char32_t v) { return e.cp < v; });
  // A code point without an entry maps to itself.
  if (it == std::end(table) || it->cp != c) return std::u32string(1, c);
  std::u32string out;
  for (char32_t m : it->map)
    if (m) out.push_back(m);
  return out;
}

// Decodes one sequence at `i`; returns the code point, or nothing with `len` set to the length
// of the maximal invalid subpart (at least 1).
std::optional<char32_t> decode_one(std::string_view s, size_t i, size_t& len) {
  // `i` must be below s.size(); the callers' loop conditions see to that.
  const auto b0 = static_cast<uint8_t>(s[i]);
  len = 1;
  if (b0 < 0x80) return b0;
  int need;
  char32_t cp;
  uint8_t lo = 0x80, hi = 0xBF;
  // C0 and C1 are left out because they could only begin overlong forms.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0F;
    // The narrowed bounds apply to the second byte: E0 and F0 exclude overlong forms, ED excludes
    // surrogates, and F4 excludes values above U+10FFFF.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return std::nullopt;
  }
  for (int k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return std::nullopt;
    const auto b = static_cast<uint8_t>(s[i + k]);
    if (b < lo || b > hi) return std::nullopt;
    // Later continuation bytes have the full range again.
    lo = 0x80, hi = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
    // Counts only accepted bytes, so a failure leaves the bad byte to be decoded next: E2 82 41
    // fails with `len` 2, and 41 is then read as "A".
    len = k + 1;
  }
  return cp;
}

}  // namespace

bool is_white_space(char32_t c) { return in_ranges(kWhiteSpace, c); }
bool is_alphabetic(char32_t c) { return in_ranges(kAlphabetic, c); }
bool is_numeric(char32_t c) { return in_ranges(kNumeric, c); }
bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }

std::u32string to_lower(char32_t c) { return map_case(kLower, c); }
std::u32string to_upper(char32_t c) { return map_case(kUpper, c); }

std::string to_lower(std::string_view utf8) {
  std::string out;
  // Each code point is mapped without regard to its neighbours, and the result may differ in byte
  // length from the input. Invalid bytes come out as U+FFFD.
  for (char32_t c : decode_utf8_lossy(utf8))
    for (char32_t m : to_lower(c)) append_utf8(out, m);
  return out;
}

std::string to_upper(std::string_view utf8) {
  std::string out;
  for (char32_t c : decode_utf8_lossy(utf8))
    for (char32_t m : to_upper(c)) append_utf8(out, m);
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  for (size_t i = 0, len = 0; i < bytes.size(); i += len)
    if (!decode_one(bytes, i, len)) return false;
  return true;
}

std::optional<std::u32string> decode_utf8(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  for (size_t i = 0, len = 0; i < bytes.size(); i += len) {
    auto c = decode_one(bytes, i, len);
    if (!c) return std::nullopt;
    out.push_back(*c);
  }
  return out;
}

std::u32string decode_utf8_lossy(std::string_view bytes) {
  std::u32string out;
  // A code point takes at least one byte, so this is an upper bound.
  out.reserve(bytes.size());
  for (size_t i = 0, len = 0; i < bytes.size(); i += len) {
    auto c = decode_one(bytes, i, len);
    out.push_back(c ? *c : kReplacement);
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  // Values that UTF-8 cannot carry are replaced first, so what is appended is always well formed.
  // U+00E9 gives C3 A9.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

// The result is a view into `s`, empty when all is white space. An invalid sequence stops the
// trimming at its end of the text.
std::string_view trim(std::string_view s) {
  size_t begin = 0, end = s.size();
  while (begin < end) {
    size_t len;
    auto c = decode_one(s, begin, len);
    if (!c || !is_white_space(*c)) break;
    begin += len;
  }
  while (end > begin) {
    // Step back to the start of the last sequence.
    size_t start = end - 1;
    while (start > begin && (static_cast<uint8_t>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    size_t len;
    auto c = decode_one(s, start, len);
    // The sequence must end exactly at `end`; otherwise the last bytes are not one whole
    // character. For "a" C2 A0, `start` steps back to 1, `len` is 2, and `end` becomes 1.
    if (!c || start + len != end || !is_white_space(*c)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

}  // namespace unicode
