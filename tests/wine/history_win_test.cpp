// The history store on disk: every operation against a real folder, and two processes changing
// it at the same time.
#include "win/history_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "cfg_test_util.h"
#include "win/file_win.h"
#include "win/log_win.h"

namespace {

using cfgtest::read_file;
using cfgtest::TempFolder;
using cfgtest::write_file;

const LocalTime kNow{2025, 3, 5, 14, 7, 9};

std::vector<HistoryEntry> numbered(int n) {
  std::vector<HistoryEntry> list;
  for (int i = 0; i < n; ++i) list.push_back({"01/01 \xC3\xA0 10:00", "entry " + std::to_string(i)});
  return list;
}

FILETIME write_time(const std::filesystem::path& p) {
  WIN32_FILE_ATTRIBUTE_DATA d{};
  GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, &d);
  return d.ftLastWriteTime;
}
bool same_time(FILETIME a, FILETIME b) { return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime; }

TEST(HistoryStore, AddToMissingOrDamagedFile) {
  TempFolder dir("hist");
  const auto folder = dir.path / "parlora";  // created by the first write
  add_history_entry_in(folder, "  Bonjour\nle monde \r\n", kNow);
  auto list = load_history_in(folder);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], (HistoryEntry{"05/03 \xC3\xA0 14:07", "Bonjour\nle monde"}));
  EXPECT_NE(read_file(folder / "history.json").find("\"text\": \"Bonjour\\nle monde\""), std::string::npos);

  write_file(folder / "history.json", "[{\"timestamp\": \"x\"}]");
  EXPECT_TRUE(load_history_in(folder).empty());
  add_history_entry_in(folder, "nouveau", kNow);
  list = load_history_in(folder);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].text, "nouveau");
}

TEST(HistoryStore, BlankTextTouchesNothing) {
  TempFolder dir("hist");
  add_history_entry_in(dir.path, " \n\t ", kNow);
  EXPECT_FALSE(std::filesystem::exists(dir.path / "history.json"));
  save_history_in(dir.path, numbered(2));
  const std::string before = read_file(dir.path / "history.json");
  const FILETIME t = write_time(dir.path / "history.json");
  Sleep(20);
  add_history_entry_in(dir.path, "   \r\n", kNow);
  EXPECT_EQ(read_file(dir.path / "history.json"), before);
  EXPECT_TRUE(same_time(t, write_time(dir.path / "history.json")));
}

TEST(HistoryStore, LimitAppliesOnlyWhenAdding) {
  TempFolder dir("hist");
  save_history_in(dir.path, numbered(25));  // longer than the limit, as written by hand
  EXPECT_EQ(load_history_in(dir.path).size(), 25u);
  add_history_entry_in(dir.path, "neuf", kNow);
  auto list = load_history_in(dir.path);
  ASSERT_EQ(list.size(), 20u);
  EXPECT_EQ(list[0].text, "neuf");
  EXPECT_EQ(list[19].text, "entry 18");
}

TEST(HistoryStore, RemoveFindsTheShownEntryByContent) {
  TempFolder dir("hist");
  add_history_entry_in(dir.path, "A", kNow);
  add_history_entry_in(dir.path, "B", kNow);
  add_history_entry_in(dir.path, "C", kNow);
  const auto window = load_history_in(dir.path);  // C, B, A
  add_history_entry_in(dir.path, "D", kNow);        // the tray adds meanwhile
  auto now = remove_history_entry_in(dir.path, window[1]);  // the user deletes "B"
  std::vector<std::string> texts;
  for (auto& e : now) texts.push_back(e.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"D", "C", "A"}));
  EXPECT_EQ(load_history_in(dir.path), now);
}

TEST(HistoryStore, RemoveOfAbsentEntryWritesNothing) {
  TempFolder dir("hist");
  save_history_in(dir.path, numbered(3));
  const std::string before = read_file(dir.path / "history.json");
  const FILETIME t = write_time(dir.path / "history.json");
  Sleep(20);
  auto list = remove_history_entry_in(dir.path, HistoryEntry{"01/01 \xC3\xA0 10:00", "gone"});
  EXPECT_EQ(list, numbered(3));
  EXPECT_EQ(read_file(dir.path / "history.json"), before);
  EXPECT_TRUE(same_time(t, write_time(dir.path / "history.json")));
  // A removal from a damaged file reads an empty list and writes nothing.
  write_file(dir.path / "history.json", "{oops");
  EXPECT_TRUE(remove_history_entry_in(dir.path, numbered(1)[0]).empty());
  EXPECT_EQ(read_file(dir.path / "history.json"), "{oops");
}

TEST(HistoryStore, ClearAlsoReadOnly) {
  TempFolder dir("hist");
  clear_history_in(dir.path);  // missing file: nothing happens
  save_history_in(dir.path, numbered(2));
  const auto file = dir.path / "history.json";
  SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY);
  clear_history_in(dir.path);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(load_history_in(dir.path).empty());
}

// A history.json held open without sharing (a scanner, a backup) while a dictation ends: the
// read is retried, and a file that stays unreadable is left whole; only the new entry may go.
TEST(HistoryStore, HeldFileLosesNoEntry) {
  TempFolder dir("hist");
  const auto file = dir.path / "history.json";
  save_history_in(dir.path, numbered(3));
  std::vector<std::pair<std::string, std::string>> logs;
  LogBackend previous = set_log_backend([&logs](std::string_view l, std::string_view m) { logs.emplace_back(l, m); });
  {
    UniqueHandle held = make_unique_handle(
        CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    std::thread release([&] {
      Sleep(300);
      held.reset();
    });
    add_history_entry_in(dir.path, "nouveau", kNow);
    release.join();
  }
  auto list = load_history_in(dir.path);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].text, "nouveau");
  EXPECT_EQ(std::vector<HistoryEntry>(list.begin() + 1, list.end()), numbered(3));
  EXPECT_TRUE(logs.empty());

  const std::string before = read_file(file);
  {
    UniqueHandle held = make_unique_handle(
        CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    add_history_entry_in(dir.path, "perdu", kNow);
  }
  set_log_backend(previous);
  EXPECT_EQ(read_file(file), before);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].first, "WARN");
  EXPECT_EQ(logs[0].second.rfind("[history] history.json illisible, la dictée n'y est pas ajoutée : ", 0), 0u)
      << logs[0].second;
}

// The settings window's removal and clear tell whether they reached the file. Held open without
// sharing past the retry, the file stays whole and both report why; the removal's list then says
// nothing. Once released, both succeed and report nothing.
TEST(HistoryStore, RemovalAndClearReportAHeldFile) {
  TempFolder dir("hist");
  const auto file = dir.path / "history.json";
  save_history_in(dir.path, numbered(3));
  const std::string before = read_file(file);
  {
    UniqueHandle held = make_unique_handle(
        CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    std::optional<HistoryWriteFailure> failure;
    EXPECT_TRUE(remove_history_entry_in(dir.path, numbered(3)[1], &failure).empty());
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->unread);
    EXPECT_NE(failure->error.code, 0u);
    std::optional<OsError> cleared = clear_history_in(dir.path);
    ASSERT_TRUE(cleared);
    EXPECT_NE(cleared->code, 0u);
    EXPECT_NE(cleared->text().find("(os error "), std::string::npos) << cleared->text();
  }
  EXPECT_EQ(read_file(file), before);

  std::optional<HistoryWriteFailure> failure;
  const std::vector<HistoryEntry> want = {numbered(3)[0], numbered(3)[2]};
  EXPECT_EQ(remove_history_entry_in(dir.path, numbered(3)[1], &failure), want);
  EXPECT_FALSE(failure);
  EXPECT_EQ(load_history_in(dir.path), want);
  // An entry no longer there: nothing to write, nothing to report.
  EXPECT_EQ(remove_history_entry_in(dir.path, numbered(3)[1], &failure), want);
  EXPECT_FALSE(failure);
  EXPECT_FALSE(clear_history_in(dir.path));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(clear_history_in(dir.path)) << "no file is nothing to clear";
  EXPECT_TRUE(clear_history_in(std::filesystem::path())) << "no data folder";
}

// The names the rest of the program calls, through LOCALAPPDATA as the data folder.
TEST(HistoryStore, NamedOperationsUseTheDataFolder) {
  TempFolder dir("hist");
  wchar_t old[32768];
  DWORD len = GetEnvironmentVariableW(L"LOCALAPPDATA", old, 32768);
  SetEnvironmentVariableW(L"LOCALAPPDATA", dir.path.c_str());
  add_history_entry("un");
  add_history_entry("deux");
  auto shown = load_history();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(dir.path / "parlora" / "history.json"));
  EXPECT_EQ(remove_history_entry(shown, 5), shown);  // out of range: the list as stored
  auto after = remove_history_entry(shown, 0);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].text, "un");
  clear_history();
  EXPECT_TRUE(load_history().empty());
  SetEnvironmentVariableW(L"LOCALAPPDATA", len ? old : nullptr);
}

// Two writers adding and one remover deleting seeds, in three processes at once: the per-user
// lock around each read-modify-write must keep every change.
TEST(HistoryStore, ThreeProcessesLoseNothing) {
  TempFolder dir("hist");
  std::vector<HistoryEntry> seeds;
  for (int i = 0; i < 8; ++i) seeds.push_back({"01/01 \xC3\xA0 10:00", "seed-" + std::to_string(i)});
  save_history_in(dir.path, seeds);
  const std::wstring event = L"cfg-history-go-" + std::to_wstring(GetCurrentProcessId());
  UniqueHandle go(CreateEventW(nullptr, TRUE, FALSE, event.c_str()));
  ASSERT_TRUE(go);
  const std::wstring folder = cfgtest::quote(dir.path.wstring());
  auto a = cfgtest::start_tool(L"cfg_history_hammer", L"add " + folder + L" A 6 " + event);
  auto c = cfgtest::start_tool(L"cfg_history_hammer", L"add " + folder + L" C 6 " + event);
  auto r = cfgtest::start_tool(L"cfg_history_hammer", L"remove " + folder + L" seed " + event);
  ASSERT_TRUE(a && c && r);
  Sleep(300);  // let all three load and wait
  SetEvent(go.get());
  EXPECT_EQ(cfgtest::wait_exit(a), 0);
  EXPECT_EQ(cfgtest::wait_exit(c), 0);
  EXPECT_EQ(cfgtest::wait_exit(r), 0);
  auto list = load_history_in(dir.path);
  std::vector<std::string> as, cs, others;
  for (auto& e : list) (e.text[0] == 'A' ? as : e.text[0] == 'C' ? cs : others).push_back(e.text);
  EXPECT_TRUE(others.empty()) << others.size() << " seeds left";
  // Newest first: each writer's entries in reverse order of adding.
  EXPECT_EQ(as, (std::vector<std::string>{"A-5", "A-4", "A-3", "A-2", "A-1", "A-0"}));
  EXPECT_EQ(cs, (std::vector<std::string>{"C-5", "C-4", "C-3", "C-2", "C-1", "C-0"}));
}

}  // namespace
