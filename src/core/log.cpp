/*
 * Formats log lines and hands messages to one process-wide backend. Replacing the backend and
 * fetching it for a message take the same mutex. The level and message reach the backend
 * unformatted.
 */
#include "core/log.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex& backend_lock() {
  static std::mutex m;
  return m;
}
LogBackend& backend() {
  static LogBackend b;
  return b;
}
}  // namespace

std::string format_log_line(std::string_view level, std::string_view message, const LocalTime& t) {
  char stamp[32];
  // The remainders bound the field widths: for non-negative values the stamp takes 23 characters
  // plus the terminator.
  std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d %02d:%02d:%02d] [", t.year % 10000, t.month % 100,
                t.day % 100, t.hour % 100, t.minute % 100, t.second % 100);
  std::string line(stamp);
  line.append(level).append("] ").append(message);
  return line;
}

bool log_level_to_stderr(std::string_view level) { return level == "WARN" || level == "ERROR"; }

bool log_needs_rotation(unsigned long long size) { return size > LOG_MAX_BYTES; }

LogBackend set_log_backend(LogBackend b) {
  std::lock_guard<std::mutex> g(backend_lock());
  std::swap(backend(), b);
  return b;
}

void write_log(std::string_view level, std::string_view message) {
  LogBackend b;
  {
    std::lock_guard<std::mutex> g(backend_lock());
    b = backend();
  }
  // Called on a copy, outside the lock, so a backend that logs itself does not deadlock on the
  // mutex.
  if (b) b(level, message);
}

void log_info(std::string_view message) { write_log("INFO", message); }
