/*
 * Reads the writer's process id from a temporary file's name and judges staleness from facts the
 * caller has gathered.
 */
#include "core/temp_files.h"

std::optional<uint32_t> temp_file_writer_pid(std::string_view suffix) {
  size_t dash = suffix.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == suffix.size()) return std::nullopt;
  uint64_t pid = 0;
  for (size_t i = 0; i < suffix.size(); ++i) {
    if (i == dash) continue;
    char c = suffix[i];
    if (c < '0' || c > '9') return std::nullopt;
    if (i < dash) {
      pid = pid * 10 + static_cast<uint64_t>(c - '0');
      // Checked after each digit, so the 64-bit total cannot wrap; 4294967295 passes and
      // 4294967296 is refused.
      if (pid > UINT32_MAX) return std::nullopt;
    }
  }
  return static_cast<uint32_t>(pid);
}

bool temp_file_is_stale(const TempFileFacts& facts) {
  if (facts.writer_gone) return true;
  return facts.now_ms >= facts.last_write_ms && facts.now_ms - facts.last_write_ms >= TEMP_FILE_STALE_MS;
}
