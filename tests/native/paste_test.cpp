// The paste's decisions: target window text, former clipboard text, restore condition.
#include "core/paste.h"

#include <gtest/gtest.h>

namespace {

TEST(ParseTargetWindow, Table) {
  struct C {
    const char* text;
    std::optional<uint64_t> value;
  } cases[] = {
      {"0", 0},
      {"123456", 123456},
      {"+42", 42},
      {"0007", 7},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},  // one past the largest handle value
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"-1", std::nullopt},
      {"abc", std::nullopt},
      {" 12", std::nullopt},
      {"12 ", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"\xD9\xA3", std::nullopt},  // Arabic-Indic digit three: digits are ASCII only
  };
  for (const C& c : cases) EXPECT_EQ(parse_target_window(c.text), c.value) << "\"" << c.text << "\"";
}

TEST(FormerClipboardText, OnlyANonEmptyDifferentText) {
  EXPECT_EQ(former_clipboard_text(std::string("ancien"), "dicté"), std::string("ancien"));
  EXPECT_EQ(former_clipboard_text(std::nullopt, "dicté"), std::nullopt);  // no text (image, empty, locked)
  EXPECT_EQ(former_clipboard_text(std::string(""), "dicté"), std::nullopt);
  EXPECT_EQ(former_clipboard_text(std::string("dicté"), "dicté"), std::nullopt);
  // Byte for byte: a different normalisation or trailing space is a different text.
  EXPECT_EQ(former_clipboard_text(std::string("dicte\xCC\x81"), "dicté"), std::string("dicte\xCC\x81"));
  EXPECT_EQ(former_clipboard_text(std::string("dicté "), "dicté"), std::string("dicté "));
  EXPECT_EQ(former_clipboard_text(std::string(" "), "dicté"), std::string(" "));
}

TEST(ClipboardRestoreWanted, OnlyWhileTheDictatedTextIsStillThere) {
  EXPECT_TRUE(clipboard_restore_wanted(std::string("Bonjour."), "Bonjour."));
  EXPECT_FALSE(clipboard_restore_wanted(std::string("autre chose"), "Bonjour."));
  EXPECT_FALSE(clipboard_restore_wanted(std::string("Bonjour. "), "Bonjour."));
  EXPECT_FALSE(clipboard_restore_wanted(std::nullopt, "Bonjour."));
}

}  // namespace
