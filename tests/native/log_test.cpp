// The log line form, the console choice, the rotation threshold and the backend hook.
#include "core/log.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(LogLine, Form) {
  // The month, day, hour and second have one digit here, so the expected text shows the padding to
  // two digits. The year is padded to four: 987 becomes 0987.
  LocalTime t{2025, 3, 5, 14, 7, 9};
  EXPECT_EQ(format_log_line("INFO", "Arr\xC3\xAAt de Parlora.", t), "[2025-03-05 14:07:09] [INFO] Arr\xC3\xAAt de Parlora.");
  EXPECT_EQ(format_log_line("", "m", LocalTime{987, 12, 31, 23, 59, 59}), "[0987-12-31 23:59:59] [] m");
  EXPECT_EQ(format_log_line("warn", "a\nb", t), "[2025-03-05 14:07:09] [warn] a\nb");  // unchanged
}

TEST(LogLine, ConsoleStream) {
  struct Case {
    const char* level;
    bool to_stderr;
  };
  // The match is exact: another case or a trailing space sends the line to the other stream.
  for (const auto& c : {Case{"ERROR", true}, Case{"WARN", true}, Case{"INFO", false}, Case{"", false},
                        Case{"warn", false}, Case{"Error", false}, Case{"WARN ", false}}) {
    EXPECT_EQ(log_level_to_stderr(c.level), c.to_stderr) << c.level;
  }
}

TEST(LogRotation, Threshold) {
  EXPECT_FALSE(log_needs_rotation(0));
  EXPECT_FALSE(log_needs_rotation(999999));
  EXPECT_TRUE(log_needs_rotation(1000000));
  // The low 32 bits of 2^40 are all zero, so a size narrowed to 32 bits would read as 0 and never
  // rotate.
  EXPECT_TRUE(log_needs_rotation(1ull << 40));
}

TEST(LogBackend, WriteLogAndLogInfoReachTheBackend) {
  std::vector<std::pair<std::string, std::string>> got;
  // The backend receives views, and emplace_back copies them into strings that outlive the call.
  LogBackend previous = set_log_backend([&](std::string_view l, std::string_view m) { got.emplace_back(l, m); });
  write_log("WARN", "[hotkey] x");
  log_info("Arr\xC3\xAAt de Parlora.");
  // The lambda refers to the local `got`, so it must be uninstalled before this test returns.
  set_log_backend(previous);
  write_log("INFO", "after");  // goes to the previous backend, not to `got`
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (std::pair<std::string, std::string>{"WARN", "[hotkey] x"}));
  EXPECT_EQ(got[1], (std::pair<std::string, std::string>{"INFO", "Arr\xC3\xAAt de Parlora."}));
}

}  // namespace
