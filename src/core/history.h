// The dictation history: the entry record, the file format of "history.json" and the list logic
// of adding and removing. File access and the cross-process lock live in win/history_win.h.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/log.h"  // LocalTime

struct HistoryEntry {
  std::string timestamp;
  std::string text;
};
bool operator==(const HistoryEntry& a, const HistoryEntry& b);
inline bool operator!=(const HistoryEntry& a, const HistoryEntry& b) { return !(a == b); }

constexpr size_t HISTORY_MAX_ENTRIES = 20;
constexpr const char* HISTORY_FILE_NAME = "history.json";

// "DD/MM à HH:MM"
std::string history_timestamp(const LocalTime& t);

// "[]" for an empty list, otherwise the two-space pretty print, no final line feed.
std::string history_to_json(const std::vector<HistoryEntry>& list);
// Strict reader: nothing for anything but an array of objects each holding "timestamp" and
// "text" once as strings (other keys skipped).
std::optional<std::vector<HistoryEntry>> parse_history_json(std::string_view text);
// The same, with the empty list for an invalid file.
std::vector<HistoryEntry> history_from_json(std::string_view text);

// The text a dictation stores: trimmed; nothing when only white space (or invalid UTF-8) is left.
std::optional<std::string> history_entry_text(std::string_view text);
// Puts `entry` first and keeps the newest HISTORY_MAX_ENTRIES.
void history_insert_front(std::vector<HistoryEntry>& list, HistoryEntry entry);
// Removes the first entry equal to `shown` (same timestamp and text); false when there is none.
bool history_remove_entry(std::vector<HistoryEntry>& list, const HistoryEntry& shown);
