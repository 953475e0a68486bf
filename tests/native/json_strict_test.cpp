// The strict JSON reader under the settings and history files, and the shared string escaper.
#include "core/json_strict.h"

#include <gtest/gtest.h>

namespace {

// The result is depth arrays, each the only element of the one around it, with an empty one in the
// middle: nested(2) is "[[]]". Only the depth can make the parser refuse it, since the brackets
// balance for any count above zero.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonStrict, AcceptsAndRefuses) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"object", "{\"a\": 1}", true},
      {"surrounding json white space", " \t\r\n{}\n\t ", true},
      {"empty", "", false},
      {"only white space", "  \n", false},
      {"byte-order mark", "\xEF\xBB\xBF{}", false},
      {"byte-order mark after white space", " \xEF\xBB\xBF{}", false},
      {"no-break space before", "\xC2\xA0{}", false},
      {"form feed before", "\f{}", false},
      {"trailing character", "{} x", false},
      {"two values", "{}{}", false},
      {"trailing comma", "{\"a\":1,}", false},
      {"single quotes", "{'a':1}", false},
      {"comment", "{} // c", false},
      {"bare word", "{\"a\": nope}", false},
      {"leading zero", "01", false},
      {"invalid utf-8 in string", "\"\xC3\x28\"", false},
      {"overlong utf-8 in string", "\"\xC0\xAF\"", false},
      {"raw control char in string", "\"a\x01\"", false},
      {"lone high surrogate escape", "\"\\ud800\"", false},
      {"lone low surrogate escape", "\"\\udc00\"", false},
      {"surrogate pair escape", "\"\\ud83d\\ude00\"", true},
      {"nul escape", "\"a\\u0000b\"", true},
      {"depth 128", nested(128), true},
      {"depth 129", nested(129), false},
      {"unterminated", "[1, 2", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_json_strict(c.text).has_value(), c.ok) << c.name;
}

TEST(JsonStrict, KeepsDuplicateKeysAndNumberKinds) {
  // The spelling of a number decides its kind, not its value: -0 is Negative, and 1.0 and 1e2 are
  // Float although both are whole. 18446744073709551616 is 2^64, one more than a uint64_t holds,
  // so it has to become a Float and not wrap to 0.
  auto v = parse_json_strict("{\"k\": 1, \"k\": \"x\", \"n\": -0, \"f\": 1.0, \"e\": 1e2, \"big\": 18446744073709551616}");
  ASSERT_TRUE(v);
  // Six members means that both "k" entries are kept, in text order. The assertion also stops the
  // test before the indexes below could run past the end.
  ASSERT_EQ(v->members.size(), 6u);
  EXPECT_EQ(v->members[0].first, "k");
  EXPECT_EQ(v->members[0].second.kind, JsonValue::Kind::Unsigned);
  EXPECT_EQ(v->members[0].second.unsigned_value, 1u);
  EXPECT_EQ(v->members[1].first, "k");
  EXPECT_EQ(v->members[1].second.string, "x");
  EXPECT_EQ(v->members[2].second.kind, JsonValue::Kind::Negative);
  EXPECT_EQ(v->members[3].second.kind, JsonValue::Kind::Float);
  EXPECT_EQ(v->members[4].second.kind, JsonValue::Kind::Float);
  EXPECT_EQ(v->members[5].second.kind, JsonValue::Kind::Float);
}

TEST(JsonStrict, NestedValuesKeepTheirPlace) {
  auto v = parse_json_strict("[[1, {\"a\": [true, null]}], \"s\"]");
  ASSERT_TRUE(v);
  ASSERT_EQ(v->elements.size(), 2u);
  const JsonValue& inner = v->elements[0];
  ASSERT_EQ(inner.elements.size(), 2u);
  EXPECT_EQ(inner.elements[0].unsigned_value, 1u);
  ASSERT_EQ(inner.elements[1].members.size(), 1u);
  const JsonValue& a = inner.elements[1].members[0].second;
  ASSERT_EQ(a.elements.size(), 2u);
  EXPECT_TRUE(a.elements[0].boolean);
  EXPECT_EQ(a.elements[1].kind, JsonValue::Kind::Null);
  EXPECT_EQ(v->elements[1].string, "s");
}

TEST(JsonStrict, EscaperTable) {
  struct Case {
    std::string in, out;
  };
  // The control character row passes the length 3 because its first byte is NUL, which would end a
  // plain C string at once. DEL (0x7f), "/" and characters outside ASCII come out as they went in.
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
      {"\x7f", "\"\x7f\""},
      {"a/b", "\"a/b\""},
      {"\xC3\xA9\xE2\x80\x94\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x80\x94\xF0\x9F\x98\x80\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_quote(c.in), c.out);
    // What the writer produces reads back as the same text.
    auto v = parse_json_strict(c.out);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->string, c.in);
  }
}

}  // namespace
