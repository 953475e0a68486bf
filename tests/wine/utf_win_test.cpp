/*
 * Converts text between UTF-8 and UTF-16 and reads environment variables through the same
 * encoding.
 */
#include "win/utf_win.h"

#include <gtest/gtest.h>

TEST(UtfWin, RoundTripAndReplacement) {
  // The literal is split because \xA9 would otherwise take the "b" as another hex digit.
  const std::string s = "D\xC3\xA9" "but \xE2\x80\x94 \xC2\xAB ok \xC2\xBB \xF0\x9F\x98\x80";
  EXPECT_EQ(narrow(widen(s)), s);
  EXPECT_EQ(widen("\xC3\xA9").size(), 1u);
  EXPECT_EQ(widen("\xF0\x9F\x98\x80").size(), 2u);
  // A lone surrogate becomes U+FFFD here, while narrow_strict yields no value.
  EXPECT_EQ(narrow(std::wstring(1, wchar_t(0xD800))), "\xEF\xBF\xBD");
  EXPECT_FALSE(narrow_strict(std::wstring(1, wchar_t(0xD800))).has_value());
}

TEST(UtfWin, EnvironmentValues) {
  SetEnvironmentVariableW(L"PARLORA_TEST_VAR", L"caf\u00e9");
  EXPECT_EQ(env_utf8(L"PARLORA_TEST_VAR").value_or("?"), "caf\xC3\xA9");
  SetEnvironmentVariableW(L"PARLORA_TEST_VAR", L"");
  EXPECT_EQ(env_utf8(L"PARLORA_TEST_VAR").value_or("?"), "");
  // Null deletes the variable, unlike the empty string above.
  SetEnvironmentVariableW(L"PARLORA_TEST_VAR", nullptr);
  EXPECT_FALSE(env_utf8(L"PARLORA_TEST_VAR").has_value());
}
