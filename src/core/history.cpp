/*
 * Converts the dictation history between its in-memory list and its JSON text, and applies the
 * edits made to that list. The order is newest first: history_insert_front puts an entry at the
 * head, and the writer and the reader both keep the order they are given. Nothing here holds
 * state, so the caller owns the list between reading, changing and writing it.
 */
#include "core/history.h"

#include <algorithm>
#include <cstdio>

#include "core/json_strict.h"
#include "core/unicode.h"

bool operator==(const HistoryEntry& a, const HistoryEntry& b) { return a.timestamp == b.timestamp && a.text == b.text; }

std::string history_timestamp(const LocalTime& t) {
  char buf[32];
  // The remainders bound the width of each field. Day 5, month 3, 9:07 gives "05/03 à 09:07".
  std::snprintf(buf, sizeof buf, "%02d/%02d \xC3\xA0 %02d:%02d", t.day % 100, t.month % 100, t.hour % 100,
                t.minute % 100);
  return buf;
}

std::string history_to_json(const std::vector<HistoryEntry>& list) {
  if (list.empty()) return "[]";
  std::string out = "[\n";
  for (size_t i = 0; i < list.size(); ++i) {
    out += "  {\n    \"timestamp\": ";
    append_json_string(out, list[i].timestamp);
    out += ",\n    \"text\": ";
    append_json_string(out, list[i].text);
    out += "\n  }";
    out += i + 1 < list.size() ? ",\n" : "\n";
  }
  out += "]";
  return out;
}

std::optional<std::vector<HistoryEntry>> parse_history_json(std::string_view text) {
  auto root = parse_json_strict(text);
  if (!root || root->kind != JsonValue::Kind::Array) return std::nullopt;
  std::vector<HistoryEntry> list;
  list.reserve(root->elements.size());
  for (auto& element : root->elements) {
    if (element.kind != JsonValue::Kind::Object) return std::nullopt;
    HistoryEntry e;
    bool has_timestamp = false, has_text = false;
    for (auto& [key, value] : element.members) {
      bool is_timestamp = key == "timestamp";
      if (!is_timestamp && key != "text") continue;
      bool& seen = is_timestamp ? has_timestamp : has_text;
      // A repeated "text" key or a number in its place rejects the whole list, not just this
      // entry.
      if (seen || value.kind != JsonValue::Kind::String) return std::nullopt;
      seen = true;
      (is_timestamp ? e.timestamp : e.text) = std::move(value.string);
    }
    if (!has_timestamp || !has_text) return std::nullopt;
    list.push_back(std::move(e));
  }
  return list;
}

std::vector<HistoryEntry> history_from_json(std::string_view text) {
  auto list = parse_history_json(text);
  // Invalid text and a valid "[]" look the same here; parse_history_json keeps them apart.
  return list ? std::move(*list) : std::vector<HistoryEntry>{};
}

std::optional<std::string> history_entry_text(std::string_view text) {
  if (!unicode::is_valid_utf8(text)) return std::nullopt;
  std::string_view t = unicode::trim(text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

void history_insert_front(std::vector<HistoryEntry>& list, HistoryEntry entry) {
  list.insert(list.begin(), std::move(entry));
  // With 20 entries stored, the insertion makes 21 and the resize drops the last, which is the
  // oldest.
  if (list.size() > HISTORY_MAX_ENTRIES) list.resize(HISTORY_MAX_ENTRIES);
}

bool history_remove_entry(std::vector<HistoryEntry>& list, const HistoryEntry& shown) {
  // Matching by value still finds an entry that newer ones have pushed down.
  auto it = std::find(list.begin(), list.end(), shown);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}
