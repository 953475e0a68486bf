// The history file format, the entry stamp and the list logic of adding and removing.
#include "core/history.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The day digit repeats every ten entries, so entry(3) and entry(13) share a stamp and differ only
// in their text.
HistoryEntry entry(int i) { return {"0" + std::to_string(i % 10) + "/03 \xC3\xA0 14:07", "texte " + std::to_string(i)}; }

TEST(HistoryTimestamp, Form) {
  LocalTime t;
  t.year = 2025;
  t.month = 3;
  t.day = 5;
  t.hour = 14;
  t.minute = 7;
  t.second = 9;
  EXPECT_EQ(history_timestamp(t), "05/03 \xC3\xA0 14:07");
  // Midnight checks the zero padding, and the 59 seconds check that the stamp drops seconds
  // without rounding the minute up. The year does not appear either.
  t = LocalTime{1999, 12, 31, 0, 0, 59};
  EXPECT_EQ(history_timestamp(t), "31/12 \xC3\xA0 00:00");
}

TEST(HistoryFile, WriterByteExact) {
  EXPECT_EQ(history_to_json({}), "[]");
  std::vector<HistoryEntry> list = {{"05/03 \xC3\xA0 14:07", "Bonjour \"toi\"\nligne\\2"}, {"04/03 \xC3\xA0 09:00", "\x1f"}};
  EXPECT_EQ(history_to_json(list),
            "[\n"
            "  {\n"
            "    \"timestamp\": \"05/03 \xC3\xA0 14:07\",\n"
            "    \"text\": \"Bonjour \\\"toi\\\"\\nligne\\\\2\"\n"
            "  },\n"
            "  {\n"
            "    \"timestamp\": \"04/03 \xC3\xA0 09:00\",\n"
            "    \"text\": \"\\u001f\"\n"
            "  }\n"
            "]");
  // The round trip shows that the reader undoes each of these escapes.
  EXPECT_EQ(parse_history_json(history_to_json(list)), list);
}

TEST(HistoryFile, ReaderTable) {
  struct Case {
    const char* name;
    std::string text;
    // Zero means a valid file with an empty list, which the reader must keep apart from a refused
    // file.
    std::optional<size_t> entries;  // nothing: invalid
  };
  // An unknown key may hold a number or an array and may even occur twice, while a second "text"
  // or "timestamp" refuses the whole file. Skipped values must still be valid JSON, as the bare
  // word row shows.
  const Case cases[] = {
      {"empty array", "[]", 0},
      {"spaced empty array", " \r\n[ ]\t", 0},
      {"one entry", "[{\"timestamp\": \"t\", \"text\": \"x\"}]", 1},
      {"keys in other order", "[{\"text\": \"x\", \"timestamp\": \"t\"}]", 1},
      {"extra key skipped", "[{\"timestamp\": \"t\", \"n\": 12, \"text\": \"x\", \"n\": [1]}]", 1},
      {"empty file", "", std::nullopt},
      {"top-level object", "{\"timestamp\": \"t\", \"text\": \"x\"}", std::nullopt},
      {"missing text", "[{\"timestamp\": \"t\"}]", std::nullopt},
      {"null text", "[{\"timestamp\": \"t\", \"text\": null}]", std::nullopt},
      {"number timestamp", "[{\"timestamp\": 1, \"text\": \"x\"}]", std::nullopt},
      {"text twice", "[{\"timestamp\": \"t\", \"text\": \"x\", \"text\": \"y\"}]", std::nullopt},
      {"timestamp twice", "[{\"timestamp\": \"t\", \"timestamp\": \"t\", \"text\": \"y\"}]", std::nullopt},
      {"array element form refused", "[[\"t\", \"x\"]]", std::nullopt},
      {"string element", "[\"x\"]", std::nullopt},
      {"one bad element spoils all", "[{\"timestamp\": \"t\", \"text\": \"x\"}, 3]", std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF[]", std::nullopt},
      {"trailing character", "[] ,", std::nullopt},
      {"bare word in extra key", "[{\"timestamp\": \"t\", \"text\": \"x\", \"n\": nope}]", std::nullopt},
      {"invalid utf-8", "[{\"timestamp\": \"t\", \"text\": \"\xE9\"}]", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = parse_history_json(c.text);
    if (!c.entries) {
      EXPECT_FALSE(got.has_value()) << c.name;
      // history_from_json turns a refusal into an empty list, so its caller cannot tell a broken
      // file from an empty one; parse_history_json can.
      EXPECT_TRUE(history_from_json(c.text).empty()) << c.name;
    } else {
      ASSERT_TRUE(got.has_value()) << c.name;
      EXPECT_EQ(got->size(), *c.entries) << c.name;
    }
  }
  // The unknown key sits between the two known ones, so skipping it must leave the reader in the
  // right place for "text".
  auto extra = parse_history_json("[{\"timestamp\": \"t\", \"n\": 12, \"text\": \"x\\ny\"}]");
  ASSERT_TRUE(extra);
  EXPECT_EQ((*extra)[0], (HistoryEntry{"t", "x\ny"}));
}

TEST(HistoryFile, ReadsAnyLength) {
  std::vector<HistoryEntry> list;
  // 25 entries are more than the list limit of 20. The reader keeps them all, because the limit is
  // applied on insertion.
  for (int i = 0; i < 25; ++i) list.push_back(entry(i));
  EXPECT_EQ(history_from_json(history_to_json(list)), list);
}

TEST(HistoryList, EntryText) {
  EXPECT_EQ(history_entry_text("  bonjour \n"), "bonjour");
  EXPECT_EQ(history_entry_text("a\nb"), "a\nb");
  // The last three bytes are U+2003, an em space, so trimming covers Unicode spaces and not just
  // ASCII ones. Text with nothing left gives no entry at all.
  EXPECT_EQ(history_entry_text(" \r\n\t \xE2\x80\x83"), std::nullopt);
  EXPECT_EQ(history_entry_text(""), std::nullopt);
}

TEST(HistoryList, InsertKeepsNewestTwenty) {
  // 19 fills the list exactly, 20 pushes out one entry, and 25 stands for an overlong list read
  // from a file, which a single insertion must cut down to 20.
  for (size_t before : {size_t(0), size_t(19), size_t(20), size_t(25)}) {
    std::vector<HistoryEntry> list;
    for (size_t i = 0; i < before; ++i) list.push_back(entry(int(i)));
    history_insert_front(list, {"now", "new"});
    ASSERT_EQ(list.size(), std::min<size_t>(before + 1, HISTORY_MAX_ENTRIES)) << before;
    EXPECT_EQ(list.front().text, "new");
    if (before >= 1) EXPECT_EQ(list[1], entry(0));
    // The new entry plus entry(0) to entry(18) make 20.
    if (before >= 20) EXPECT_EQ(list.back(), entry(18));  // the former oldest are gone
  }
}

TEST(HistoryList, RemoveByContent) {
  std::vector<HistoryEntry> list = {{"t1", "a"}, {"t2", "b"}, {"t2", "b"}, {"t3", "c"}};
  // Two equal entries are present and one call removes just one of them.
  EXPECT_TRUE(history_remove_entry(list, {"t2", "b"}));
  EXPECT_EQ(list, (std::vector<HistoryEntry>{{"t1", "a"}, {"t2", "b"}, {"t3", "c"}}));
  EXPECT_FALSE(history_remove_entry(list, {"t9", "a"}));  // same text, other stamp
  // The comparison is case-sensitive, and a failed removal leaves the list as it was.
  EXPECT_FALSE(history_remove_entry(list, {"t1", "A"}));
  EXPECT_EQ(list.size(), 3u);
}

}  // namespace
