// The data folder and the settings file on Windows: paths, the protected API key (DPAPI) and the
// legacy key file. Format and rules are in core/config.h.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/config.h"
#include "win/file_win.h"

// "parlora" under LOCALAPPDATA when that is an absolute path, else under the LocalAppData known
// folder. Empty when neither gives a folder: the *_in functions then read and write nothing.
// Worked out anew on every call; never created here.
std::filesystem::path data_dir();

// Settings from "config.json", key unprotected, "cle.txt" as fallback. A file that exists but
// cannot be opened or read is retried for `retry_ms` (0: one attempt); still failing, no record
// (the caller keeps what it has). A missing or invalid file gives the defaults.
ConfigLoad load_config_checked(unsigned retry_ms = FILE_READ_RETRY_MS);
ConfigLoad load_config_checked_in(const std::filesystem::path& folder, unsigned retry_ms = FILE_READ_RETRY_MS);
// The same with the defaults for a file that cannot be read (start-up: nothing to keep).
Config load_config();
Config load_config_in(const std::filesystem::path& folder);

// Writes "config.json" in `folder` (which must exist) with the key protected, replacing the old
// file atomically. Nothing on success.
std::optional<OsError> write_config_file(const std::filesystem::path& folder, const Config& config);

// Empty key -> "". Otherwise CryptProtectData of the UTF-8 bytes, in standard Base64.
// Nothing on failure, with the system error in `error` when given.
std::optional<std::string> protect_api_key(std::string_view key, OsError* error = nullptr);
// Empty -> "". Base64 + CryptUnprotectData + valid UTF-8 -> that text; otherwise the value itself.
std::string unprotect_api_key(std::string_view stored);
// The key held in "cle.txt" of `folder`, in its normal form; nothing when missing, unreadable or
// empty.
std::optional<std::string> read_legacy_key(const std::filesystem::path& folder);
