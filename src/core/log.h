// The one logging function of the program. The line form is built here; where the line goes
// (console copy, "parlora.log" with rotation) is the platform layer's backend, installed once at
// start-up. Tests install a recorder.
#pragma once
#include <functional>
#include <string>
#include <string_view>

struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

constexpr unsigned long long LOG_MAX_BYTES = 999999;
constexpr const char* LOG_FILE_NAME = "parlora.log";
constexpr const char* LOG_OLD_FILE_NAME = "parlora.log.old";

// "[YYYY-MM-DD HH:MM:SS] [LEVEL] message"
std::string format_log_line(std::string_view level, std::string_view message, const LocalTime& t);
// The console copy goes to standard error for exactly "WARN" and "ERROR".
bool log_level_to_stderr(std::string_view level);
// A file larger than LOG_MAX_BYTES is rotated before the next line.
bool log_needs_rotation(unsigned long long size);

using LogBackend = std::function<void(std::string_view level, std::string_view message)>;
// Replaces the backend; returns the previous one. Without one, lines are dropped.
LogBackend set_log_backend(LogBackend backend);

void write_log(std::string_view level, std::string_view message);
void log_info(std::string_view message);
