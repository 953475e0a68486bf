// Which temporary files of an atomic replace a later writer may remove. A writer names its
// temporary file "<file>.tmp-<pid>-<n>", writes and closes it, then moves it over <file>; between
// the close and the move it can be deleted by anyone, so only files no live writer can still move
// are removed: their writer's process is gone, or they were last written long enough ago that no
// writer is still trying to move them (a writer gives up about a second after its last write).
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

constexpr int64_t TEMP_FILE_STALE_MS = 10000;

// The writer's process id from the part of the name after "<file>.tmp-" ("<pid>-<n>"); nothing
// when that part is not of this form.
std::optional<uint32_t> temp_file_writer_pid(std::string_view suffix);

struct TempFileFacts {
  bool writer_gone = false;   // the named writer's process has ended (false when unknown)
  int64_t last_write_ms = 0;  // last-write time and the time now, on one clock
  int64_t now_ms = 0;
};
// True when no live writer can still move the file. A last-write time in the future (the clock
// was set back) never counts as old.
bool temp_file_is_stale(const TempFileFacts& facts);
