// The real backend of write_log: console copy, then "parlora.log" in the data folder with
// rotation to "parlora.log.old", under one process-wide lock.
#pragma once
#include <filesystem>
#include <string_view>

#include "core/log.h"

// Installs the backend; main calls it first thing. Safe to call more than once.
void install_log_backend();

// The local time now (GetLocalTime).
LocalTime local_time_now();

// The file part for one whole line (no line feed), in `folder`: create the folder, rotate when the
// file is larger than LOG_MAX_BYTES, append the line and a line feed. Takes the log lock. Every
// failure is dropped.
void append_log_line_in(const std::filesystem::path& folder, std::string_view line);
