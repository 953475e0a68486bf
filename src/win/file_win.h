// Files at the Win32 edge: whole-file reads, atomic replacement, folder creation, forced delete,
// and the platform's error text ("<system message> (os error N)").
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct OsError {
  unsigned long code = 0;
  // The system's message for the code, trailing white space removed, then " (os error N)".
  std::string text() const;
};

// Nothing when the file is missing, is not a regular file, or cannot be read.
std::optional<std::string> read_whole_file(const std::filesystem::path& file);

// A read that tells a missing file from one that exists but cannot be read.
struct FileRead {
  enum class Status { Ok, Missing, Unreadable };
  Status status = Status::Missing;
  std::string bytes;  // Ok only
  OsError error;      // Unreadable only: the last failure
};
// Missing: no such file (or folder), or not a regular file. A file that exists but cannot be
// opened or read (another program holds it open without sharing, an I/O error) is tried again
// until `retry_ms` have passed, then Unreadable.
FileRead read_existing_file(const std::filesystem::path& file, unsigned retry_ms);
// How long the settings and history files are retried when held (a scanner right after a save).
constexpr unsigned FILE_READ_RETRY_MS = 1000;
// Writes a temporary file in the same folder, flushes it, then renames it over `file`
// (MoveFileExW MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH): a reader sees the old or the
// new content, never a part. The temporary file is removed on failure; temporary files of `file`
// left by an earlier write that was cut short (a crash, a kill) are removed first, once no live
// writer can still move them (core/temp_files.h).
std::optional<OsError> write_file_atomic(const std::filesystem::path& file, std::string_view bytes);
// Creates the folder and every missing parent; success when it already exists. An empty path
// (no data folder) is an error.
std::optional<OsError> create_folder_all(const std::filesystem::path& folder);
// Takes a read-only mark off the file, so that it can be replaced; false when the file is missing
// or its attributes cannot be read or changed.
bool clear_read_only(const std::filesystem::path& file);
