// Unicode text handling for the whole program: UTF-8 inside, code-point properties and case
// mappings from generated tables. UTF-16 conversion lives at the Win32 edge (win/utf_win.h).
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace unicode {

constexpr char32_t kReplacement = 0xFFFD;

bool is_white_space(char32_t c);
bool is_alphabetic(char32_t c);
bool is_numeric(char32_t c);  // general categories Nd, Nl, No
bool is_alphanumeric(char32_t c);

// Full case mappings (one code point may map to up to three).
std::u32string to_lower(char32_t c);
std::u32string to_upper(char32_t c);
std::string to_lower(std::string_view utf8);
std::string to_upper(std::string_view utf8);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);
std::optional<std::u32string> decode_utf8(std::string_view bytes);
// Every invalid sequence becomes U+FFFD (maximal subparts, as the Unicode standard recommends).
std::u32string decode_utf8_lossy(std::string_view bytes);
std::string encode_utf8(std::u32string_view text);
void append_utf8(std::string& out, char32_t c);

// Trims Unicode white space at both ends of valid UTF-8 text.
std::string_view trim(std::string_view utf8);

}  // namespace unicode
