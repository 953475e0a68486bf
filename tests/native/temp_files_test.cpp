// The rule that decides which leftover temporary files of an atomic replace a writer removes.
#include "core/temp_files.h"

#include <gtest/gtest.h>

namespace {

// A valid suffix is decimal digits, one dash, then decimal digits, with nothing before or after;
// "17-3" gives 17. The largest 32-bit value still counts, and one more gives no pid instead of
// wrapping to 0.
TEST(TempFiles, WriterPidFromName) {
  struct Case {
    const char* suffix;
    std::optional<uint32_t> pid;
  };
  const Case cases[] = {
      {"4242-0", 4242u},         {"17-3", 17u},          {"0-0", 0u},
      {"4294967295-12", 4294967295u},
      {"4294967296-1", std::nullopt},  // larger than any process id
      {"", std::nullopt},        {"12", std::nullopt},   {"-3", std::nullopt},
      {"12-", std::nullopt},     {"12-x", std::nullopt}, {"a1-2", std::nullopt},
      {"1-2-3", std::nullopt},   {" 1-2", std::nullopt},
  };
  // Comparing optionals keeps "0-0", a pid of zero, distinct from a suffix with no pid.
  for (const auto& c : cases) EXPECT_EQ(temp_file_writer_pid(c.suffix), c.pid) << '"' << c.suffix << '"';
}

// A writer that is gone makes the file stale at any age. With a live writer only age decides, the
// limit itself counts as stale, and a negative age never does.
TEST(TempFiles, StaleOnlyWhenNoLiveWriterCanMoveIt) {
  const int64_t t0 = 1'000'000;
  struct Case {
    const char* what;
    bool writer_gone;
    int64_t age_ms;  // now minus last write
    bool stale;
  };
  const Case cases[] = {
      {"just closed by a live writer", false, 0, false},
      {"live writer still retrying its move", false, 1500, false},
      {"one tick short of the limit", false, TEMP_FILE_STALE_MS - 1, false},
      {"at the limit", false, TEMP_FILE_STALE_MS, true},
      {"left long ago", false, 3'600'000, true},
      {"clock set back", false, -3'600'000, false},
      {"writer gone, just written", true, 0, true},
      {"writer gone, clock set back", true, -5000, true},
  };
  for (const auto& c : cases) {
    // The facts are writer gone, last write, now; an age of -5000 puts now at 995000.
    EXPECT_EQ(temp_file_is_stale(TempFileFacts{c.writer_gone, t0, t0 + c.age_ms}), c.stale) << c.what;
  }
}

}  // namespace
