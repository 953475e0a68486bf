/*
 * Pins the Unicode helpers to chosen code points and byte strings: character properties, case
 * mapping, UTF-8 checking and decoding, and trimming. Malformed UTF-8 is treated in two ways:
 * is_valid_utf8 refuses it, while decode_utf8_lossy puts U+FFFD in its place.
 */
#include "core/unicode.h"

#include <gtest/gtest.h>

using namespace unicode;

TEST(Unicode, PropertiesFromTables) {
  struct Case { char32_t c; bool white, alpha, numeric; };
  // The classes may overlap: U+2167, a Roman numeral, is both alphabetic and numeric. U+200B, the
  // zero width space, is not white space despite its name.
  const Case cases[] = {
      {U' ', true, false, false},      {U'\t', true, false, false},   {0x00A0, true, false, false},
      {0x2009, true, false, false},    {0x3000, true, false, false},  {0x200B, false, false, false},
      {U'a', false, true, false},      {0x00E9, false, true, false},  {0x0153, false, true, false},
      {U'5', false, false, true},      {0x00BD, false, false, true},  {0x2167, false, true, true},
      {U',', false, false, false},     {0x00AB, false, false, false}, {0x4E2D, false, true, false},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(is_white_space(k.c), k.white) << std::hex << uint32_t(k.c);
    EXPECT_EQ(is_alphabetic(k.c), k.alpha) << std::hex << uint32_t(k.c);
    EXPECT_EQ(is_numeric(k.c), k.numeric) << std::hex << uint32_t(k.c);
  }
}

TEST(Unicode, FullCaseMappings) {
  EXPECT_EQ(to_upper(U'\u00e9'), U"\u00c9");
  EXPECT_EQ(to_upper(U'\u00df'), U"SS");       // one code point becomes two
  EXPECT_EQ(to_lower(U'\u0130'), U"i\u0307");  // dotted capital I
  EXPECT_EQ(to_upper(U'\u0153'), U"\u0152");
  EXPECT_EQ(to_lower(std::string("\xC3\x89T\xC3\x89")), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(to_upper(std::string("\xEF\xAC\x81n")), "FIN");  // ligature fi
}

TEST(Unicode, StrictUtf8) {
  struct Case { std::string bytes; bool valid; };
  const Case cases[] = {
      {"", true}, {"abc", true}, {"\xC3\xA9", true}, {"\xF0\x9F\x98\x80", true},
      {"\xC0\xAF", false},            // overlong
      {"\xE0\x80\xAF", false},        // overlong
      {"\xED\xA0\x80", false},        // surrogate
      {"\xF4\x90\x80\x80", false},    // above U+10FFFF
      {"\xC3", false},                // truncated
      {"\x80", false},                // lone continuation
      {"\xFF", false},
  };
  for (const auto& k : cases) EXPECT_EQ(is_valid_utf8(k.bytes), k.valid) << k.bytes;
}

TEST(Unicode, LossyDecodingReplacesMaximalSubparts) {
  // E2 82 is a valid start of a three-byte sequence that "z" cuts short, so the two bytes give one
  // U+FFFD and "z" is kept.
  EXPECT_EQ(decode_utf8_lossy("a\xE2\x82z"), U"a\uFFFDz");
  EXPECT_EQ(decode_utf8_lossy("\xF0\x9F\x98"), U"\uFFFD");
  // C0 can't start any sequence, so it is replaced alone and the stray AF gets its own U+FFFD.
  EXPECT_EQ(decode_utf8_lossy("\xC0\xAF"), U"\uFFFD\uFFFD");
  EXPECT_EQ(encode_utf8(decode_utf8_lossy("\xC3\xA9t\xC3\xA9")), "\xC3\xA9t\xC3\xA9");
}

TEST(Unicode, TrimUsesUnicodeWhiteSpace) {
  EXPECT_EQ(trim("  \t\n toggle \r\n"), "toggle");
  EXPECT_EQ(trim("\xC2\xA0" "abc" "\xE3\x80\x80"), "abc");
  // Trimming goes by code point and leaves the two bytes of a letter together.
  EXPECT_EQ(trim("\xC3\xA9"), "\xC3\xA9");
  EXPECT_EQ(trim(" \n "), "");
  EXPECT_EQ(trim("a b"), "a b");
}
