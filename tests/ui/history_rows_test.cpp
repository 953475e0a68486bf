// The history tab's filter rule: trimmed, Unicode lower case, the text first, then the stamp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/history_rows.h"

namespace {

const std::vector<HistoryEntry> kEntries = {
    {"05/03 à 14:07", "Bonjour le Monde"},
    {"05/03 à 09:15", "Réunion ÉQUIPE demain à 9h"},
    {"06/03 à 14:59", "rien"},
    {"06/03 à 15:00", "14 pommes"},
    {"07/03 à 08:00", "Straße %s ## %n"},
};

std::vector<size_t> shown(const std::string& filter) {
  const std::string key = history_filter_key(filter);
  std::vector<size_t> out;
  for (size_t i = 0; i < kEntries.size(); ++i)
    if (history_entry_shown(kEntries[i], key)) out.push_back(i);
  return out;
}

TEST(HistoryFilter, Cases) {
  const std::vector<size_t> all = {0, 1, 2, 3, 4};
  struct Case {
    const char* filter;
    std::vector<size_t> want;
  } cases[] = {
      {"", all},
      {"   \t ", all},                // blanks only count as empty
      {"  MONDE ", {0}},              // capitals and blanks around
      {"équipe", {1}},                // É lower-cased by the Unicode tables
      {"ÉQUIPE", {1}},
      {"à 14", {0, 2}},               // the hour of the stamp: 14:00 to 14:59
      {"14", {0, 2, 3}},              // stamp or text
      {"à 9", {1}},                   // "à 9h" in the text (the stamp says "à 09")
      {"STRASSE", {}},                // lower case only, no case folding
      {"straße", {4}},
      {"%s", {4}},
      {"## %n", {4}},
      {"pommes 14", {}},
      {"\u00a0monde\u2003", {0}},     // Unicode white space trimmed too
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.filter), c.want) << "filter \"" << c.filter << "\"";
}

TEST(HistoryFilter, KeyIsTrimmedLowerCase) {
  EXPECT_EQ(history_filter_key("  Dictée À Noël  "), "dictée à noël");
  EXPECT_EQ(history_filter_key(" \n "), "");
}

}  // namespace
