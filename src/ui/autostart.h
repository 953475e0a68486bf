// Start at log-on: the value "Parlora" of the user's Run key, read and written through the
// system's reg.exe. The one place that spells the key and the tool's arguments.
#pragma once
#include <string>
#include <vector>

#include "ui/settings_app.h"

inline constexpr const char* RUN_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* RUN_VALUE_NAME = "Parlora";

// reg.exe's arguments: the query (exit 0 when the value exists), and the write that makes the
// value follow the toggle (add with the quoted program path, or delete).
std::vector<std::string> autostart_query_args();
std::vector<std::string> autostart_write_args(bool autostart, const std::string& exe_path);

// True when the query ran and exited 0.
bool query_autostart(const SettingsSystem& sys);
