// "history.json" in the data folder. Every read-modify-write runs under a per-user named mutex,
// so the tray instance and the settings window never lose each other's changes; every write
// replaces the file atomically. The *_in forms take the folder explicitly (tests).
#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/history.h"
#include "win/file_win.h"

std::vector<HistoryEntry> load_history();
// Nothing on success; the error of the folder creation or of the write otherwise.
std::optional<OsError> save_history(const std::vector<HistoryEntry>& list);
// Adds the trimmed text, stamped now, at the front (newest 20 kept). A blank text does nothing. A
// file that exists but cannot be read (retried for FILE_READ_RETRY_MS) is left as it is, and a
// file that cannot be replaced keeps its old list: either way the entry is dropped with a WARN
// line.
void add_history_entry(std::string_view text);
// Removes the entry the window shows at `position` of its copy `shown`, found in the file by its
// timestamp and text; writes nothing when it is no longer there or `position` is out of range.
// Returns the list as now stored. When the change did not reach the file, `failure` (when given)
// tells why.
struct HistoryWriteFailure {
  OsError error;
  // The file exists but could not be read (retried for FILE_READ_RETRY_MS): the list returned is
  // then empty and says nothing of the file. Otherwise the write failed and the list returned is
  // the one the file still holds.
  bool unread = false;
};
std::vector<HistoryEntry> remove_history_entry(const std::vector<HistoryEntry>& shown, size_t position,
                                               std::optional<HistoryWriteFailure>* failure = nullptr);
std::vector<HistoryEntry> remove_history_entry(const HistoryEntry& shown);
// Replaces the file by an empty list (a read-only mark is taken off first), atomically and under
// the lock: an add that follows reads the empty list even while another program still has the old
// file open, which a delete would leave readable until it is closed. No file, or no data folder,
// is nothing to clear. Nothing on success; the write's error otherwise (the list stays as stored).
std::optional<OsError> clear_history();

std::vector<HistoryEntry> load_history_in(const std::filesystem::path& folder);
// Nothing on success, else why the file was not written (the tray logs it).
std::optional<OsError> save_history_in(const std::filesystem::path& folder, const std::vector<HistoryEntry>& list);
void add_history_entry_in(const std::filesystem::path& folder, std::string_view text);
// With the stamp given (tests).
void add_history_entry_in(const std::filesystem::path& folder, std::string_view text, const LocalTime& now);
std::vector<HistoryEntry> remove_history_entry_in(const std::filesystem::path& folder, const HistoryEntry& shown,
                                                  std::optional<HistoryWriteFailure>* failure = nullptr);
std::optional<OsError> clear_history_in(const std::filesystem::path& folder);
