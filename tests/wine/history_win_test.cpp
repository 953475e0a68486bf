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
  const auto file = dir.path / "history.json";
  EXPECT_FALSE(clear_history_in(dir.path).has_value());  // missing file: nothing happens
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(clear_history_in(dir.path / "absent").has_value());
  EXPECT_FALSE(std::filesystem::exists(dir.path / "absent"));
  save_history_in(dir.path, numbered(2));
  SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(clear_history_in(dir.path).has_value());
  EXPECT_EQ(read_file(file), "[]");  // the empty list, which reads as no history
  EXPECT_TRUE(load_history_in(dir.path).empty());
  EXPECT_FALSE(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_READONLY);
}

// A clear that cannot replace the file (held without sharing the whole time) says so and leaves
// the list as it was: never a clear reported done that a later read contradicts.
TEST(HistoryStore, ClearThatCannotWriteReportsIt) {
  TempFolder dir("hist");
  const auto file = dir.path / "history.json";
  save_history_in(dir.path, numbered(2));
  {
    UniqueHandle held = make_unique_handle(
        CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    auto err = clear_history_in(dir.path);
    ASSERT_TRUE(err.has_value());
    EXPECT_NE(err->text().find("(os error "), std::string::npos) << err->text();
  }
  EXPECT_EQ(load_history_in(dir.path), numbered(2));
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

// A program that holds history.json open for reading without delete sharing lets the add read
// the list but not replace the file: the dictation is lost, and the log must say so.
TEST(HistoryStore, UnwritableFileIsLogged) {
  TempFolder dir("hist");
  const auto file = dir.path / "history.json";
  save_history_in(dir.path, numbered(3));
  const std::string before = read_file(file);
  std::vector<std::pair<std::string, std::string>> logs;
  LogBackend previous = set_log_backend([&logs](std::string_view l, std::string_view m) { logs.emplace_back(l, m); });
  {
    UniqueHandle held = make_unique_handle(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    add_history_entry_in(dir.path, "perdu", kNow);
  }
  set_log_backend(previous);
  EXPECT_EQ(read_file(file), before);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].first, "WARN");
  EXPECT_EQ(logs[0].second.rfind("[history] history.json impossible à écrire, la dictée n'y est pas ajoutée : ", 0), 0u)
      << logs[0].second;
  EXPECT_NE(logs[0].second.find("(os error "), std::string::npos) << logs[0].second;
  // Released, the next add writes again and logs nothing.
  logs.clear();
  previous = set_log_backend([&logs](std::string_view l, std::string_view m) { logs.emplace_back(l, m); });
  add_history_entry_in(dir.path, "gardé", kNow);
  set_log_backend(previous);
  EXPECT_TRUE(logs.empty());
  auto list = load_history_in(dir.path);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].text, "gardé");
}

// After a clear, an add must start from an empty list, whatever else holds the file at the time
// of the clear; the window then reads exactly the new entry.
TEST(HistoryStore, ClearIsNotUndoneByTheNextAdd) {
  enum class During { Nothing, SharedReader, BriefScanner, ReadOnly, NoFile };
  struct Case {
    const char* what;
    During during;
  };
  const Case cases[] = {
      {"nothing else holds the file", During::Nothing},
      {"a reader holds it with delete sharing (the other process's load)", During::SharedReader},
      {"a scanner holds it without sharing for a moment", During::BriefScanner},
      {"the file is marked read-only", During::ReadOnly},
      {"there is no file", During::NoFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir("hist");
    const auto file = dir.path / "history.json";
    if (c.during != During::NoFile) save_history_in(dir.path, numbered(3));
    if (c.during == During::ReadOnly) SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY);
    UniqueHandle held;
    std::thread release;
    if (c.during == During::SharedReader || c.during == During::BriefScanner) {
      const DWORD share = c.during == During::SharedReader ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : 0;
      held = make_unique_handle(
          CreateFileW(file.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      ASSERT_TRUE(held);
    }
    // Either lets go 300 ms later, well within the time a write waits for a held file; the add
    // follows the clear at once, maybe while the old file is still open.
    if (held) {
      release = std::thread([&held] {
        Sleep(300);
        held.reset();
      });
    }
    EXPECT_FALSE(clear_history_in(dir.path).has_value());
    EXPECT_TRUE(load_history_in(dir.path).empty());  // what the window shows
    add_history_entry_in(dir.path, "neuf", kNow);
    if (release.joinable()) release.join();
    auto list = load_history_in(dir.path);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].text, "neuf");
  }
}

// Clears from one process while others add and read: no load after a clear may meet an entry
// that the clearing process saw before it (a clear that reports a failure is not counted).
TEST(HistoryStore, ClearsAmongOtherProcessesStayCleared) {
  struct Case {
    const char* what;
    std::vector<const wchar_t*> adders;
  };
  const Case cases[] = {
      {"one adder, one reader, one clearer", {L"A"}},
      {"two adders, one reader, one clearer", {L"A", L"C"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir("hist");
    save_history_in(dir.path, numbered(5));
    const std::wstring tag = std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(c.adders.size());
    const std::wstring go_name = L"cfg-history-clear-go-" + tag, stop_name = L"cfg-history-clear-stop-" + tag;
    UniqueHandle go(CreateEventW(nullptr, TRUE, FALSE, go_name.c_str()));
    UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, stop_name.c_str()));
    ASSERT_TRUE(go && stop);
    const std::wstring folder = cfgtest::quote(dir.path.wstring());
    std::vector<UniqueHandle> adders;
    for (const wchar_t* prefix : c.adders) {
      adders.push_back(cfgtest::start_tool(L"cfg_history_hammer", L"add " + folder + L" " + prefix + L" 60 " + go_name + L" 7"));
      ASSERT_TRUE(adders.back());
    }
    cfgtest::ToolProcess reader{
        cfgtest::start_tool(L"cfg_history_hammer", L"read " + folder + L" 10 15 " + go_name + L" " + stop_name)};
    const auto out = dir.path / "clearer.txt";
    auto clearer = cfgtest::start_tool(L"cfg_history_hammer", L"clear " + folder + L" 40 " + go_name, out);
    ASSERT_TRUE(reader.handle && clearer);
    Sleep(300);  // let every process reach its wait
    SetEvent(go.get());
    for (auto& a : adders) EXPECT_EQ(cfgtest::wait_exit(a), 0);
    EXPECT_EQ(cfgtest::wait_exit(clearer), 0);
    SetEvent(stop.get());
    EXPECT_EQ(cfgtest::wait_exit(reader.handle), 0);
    EXPECT_EQ(read_file(out).substr(0, 15), "undone 0 of 40,") << read_file(out);
  }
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
  EXPECT_TRUE(load_history_in(dir.path).empty());
  std::filesystem::remove(file);
  EXPECT_FALSE(clear_history_in(dir.path)) << "no file is nothing to clear";
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(clear_history_in(std::filesystem::path())) << "no data folder: nothing stored";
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
  cfgtest::StartGate gate(event);
  ASSERT_TRUE(gate.go && gate.ready);
  const std::wstring folder = cfgtest::quote(dir.path.wstring());
  auto a = cfgtest::start_tool(L"cfg_history_hammer", L"add " + folder + L" A 6 " + event);
  auto c = cfgtest::start_tool(L"cfg_history_hammer", L"add " + folder + L" C 6 " + event);
  auto r = cfgtest::start_tool(L"cfg_history_hammer", L"remove " + folder + L" seed " + event);
  ASSERT_TRUE(a && c && r);
  EXPECT_TRUE(gate.open_when_ready(3));  // all three have loaded and wait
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
