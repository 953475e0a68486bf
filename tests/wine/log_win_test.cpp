// The log file: rotation at the threshold, the console copy, and two processes appending.
#include "win/log_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "cfg_test_util.h"

namespace {

using cfgtest::read_file;
using cfgtest::TempFolder;
using cfgtest::write_file;

uintmax_t size_of(const std::filesystem::path& p) { return std::filesystem::file_size(p); }

TEST(LogFile, RotationThreshold) {
  TempFolder dir("log");
  const auto log = dir.path / "parlora.log", old = dir.path / "parlora.log.old";
  write_file(log, std::string(999999, 'a'));
  append_log_line_in(dir.path, "ligne");
  EXPECT_FALSE(std::filesystem::exists(old));
  // "ligne" is 5 bytes and the line break 1, so the log now holds 1000005 bytes and still has no
  // .old file.
  EXPECT_EQ(size_of(log), 999999u + 6);

  write_file(log, std::string(1000000, 'b'));
  append_log_line_in(dir.path, "premi\xC3\xA8re");
  ASSERT_TRUE(std::filesystem::exists(old));
  EXPECT_EQ(size_of(old), 1000000u);
  EXPECT_EQ(read_file(log), "premi\xC3\xA8re\n");

  // A second rotation replaces the older generation.
  write_file(log, std::string(1000001, 'c'));
  // parlora.log.old already exists from the step before, so the move has to overwrite it; a rename
  // that refuses an existing target would fail here.
  append_log_line_in(dir.path, "encore");
  EXPECT_EQ(read_file(old), std::string(1000001, 'c'));
  EXPECT_EQ(read_file(log), "encore\n");
}

// Both "a" and "parlora" are missing, so the whole chain of folders must be created. A break
// inside the text is written as it stands, and each call adds one break at its end.
TEST(LogFile, CreatesFolderAndKeepsLineBreaks) {
  TempFolder dir("log");
  const auto folder = dir.path / "a" / "parlora";
  append_log_line_in(folder, "un\ndeux");
  append_log_line_in(folder, "trois");
  EXPECT_EQ(read_file(folder / "parlora.log"), "un\ndeux\ntrois\n");
}

TEST(LogFile, UncreatableFolderIsSilent) {
  TempFolder dir("log");
  // A plain file stands where a parent folder is needed, so creating the folder must fail. The
  // last check shows that the file in the way was left as it was.
  write_file(dir.path / "file", "x");
  append_log_line_in(dir.path / "file" / "parlora", "perdu");  // returns normally
  EXPECT_EQ(read_file(dir.path / "file"), "x");
}

TEST(LogFile, BackendWritesTheLineForm) {
  TempFolder dir("log");
  wchar_t old[32768];
  DWORD len = GetEnvironmentVariableW(L"LOCALAPPDATA", old, 32768);
  // Redirected before the backend is installed, so that both lines land in the temporary folder
  // and not in the user's own log. The old value goes back before the checks; a length of 0 is
  // treated as unset and removes the variable.
  SetEnvironmentVariableW(L"LOCALAPPDATA", dir.path.c_str());
  install_log_backend();
  write_log("WARN", "[hotkey] essai \xC3\xA9");
  log_info("Arr\xC3\xAAt de Parlora.");
  SetEnvironmentVariableW(L"LOCALAPPDATA", len ? old : nullptr);
  const std::string text = read_file(dir.path / "parlora" / "parlora.log");
  // regex_match must cover the whole text, so the file may hold these two lines and nothing else.
  // Only the shape of the timestamp is checked, not its value.
  std::regex form(
      "\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] \\[WARN\\] \\[hotkey\\] essai \xC3\xA9\n"
      "\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] \\[INFO\\] Arr\xC3\xAAt de Parlora\\.\n");
  EXPECT_TRUE(std::regex_match(text, form)) << text;
}

struct ConsoleRun {
  std::string out, err, file;
  long code;
};
// Runs the writer for a single line with its two streams sent to files, and reads them only after
// it has exited, when they are complete. The log under localappdata is not cleared between calls,
// so it grows when a test reuses the folder.
ConsoleRun run_writer(const std::wstring& localappdata, const std::wstring& level, const std::filesystem::path& dir) {
  auto out = dir / "out.txt", err = dir / "err.txt";
  auto p = cfgtest::start_tool(L"cfg_log_writer", cfgtest::quote(localappdata) + L" caf\u00e9 1 " + cfgtest::quote(level),
                               out, err);
  ConsoleRun r;
  r.code = cfgtest::wait_exit(p);
  r.out = read_file(out);
  r.err = read_file(err);
  r.file = read_file(std::filesystem::path(localappdata) / "parlora" / "parlora.log");
  return r;
}

TEST(LogConsole, LevelChoosesTheStream) {
  TempFolder dir("log");
  const std::wstring lad = (dir.path / "lad").wstring();
  struct Case {
    const wchar_t* level;
    bool to_stderr;
  };
  // The match is exact: "error" in lower case goes to stdout like INFO and the empty level.
  for (const auto& c : {Case{L"ERROR", true}, Case{L"WARN", true}, Case{L"INFO", false}, Case{L"", false},
                        Case{L"error", false}}) {
    ConsoleRun r = run_writer(lad, c.level, dir.path);
    EXPECT_EQ(r.code, 0);
    // The line must go to one stream only, so the other one has to stay empty.
    const std::string& got = c.to_stderr ? r.err : r.out;
    const std::string& other = c.to_stderr ? r.out : r.err;
    EXPECT_TRUE(other.empty()) << other;
    // Turns the wide level into UTF-8. Under C++20 u8string() returns std::u8string and this
    // assignment would no longer compile.
    std::string level = std::filesystem::path(c.level).u8string();
    // The console copy is the whole line in UTF-8, as the file gets it.
    EXPECT_NE(got.find("] [" + level + "] caf\xC3\xA9 0 "), std::string::npos) << got;
    EXPECT_EQ(got.back(), '\n');
    // A search and not a comparison, because the log also holds the lines of the earlier cases.
    EXPECT_NE(r.file.find(got), std::string::npos);
  }
}

// With a file as LOCALAPPDATA the log folder cannot be made, yet the line must still reach stderr
// and the writer must exit with 0.
TEST(LogConsole, CopyMadeEvenWhenTheFolderCannotBe) {
  TempFolder dir("log");
  write_file(dir.path / "blocker", "x");
  ConsoleRun r = run_writer((dir.path / "blocker").wstring(), L"ERROR", dir.path);
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.err.find("[ERROR] caf\xC3\xA9 0"), std::string::npos);
}

TEST(LogFile, TwoProcessesAppendWholeLines) {
  TempFolder dir("log");
  const std::wstring event = L"cfg-log-go-" + std::to_wstring(GetCurrentProcessId());
  // Created before the writers start, as they are given its event name. Holding both until they
  // are ready makes their appends overlap; otherwise the first could finish before the second
  // begins.
  cfgtest::StartGate gate(event);
  const std::wstring lad = cfgtest::quote(dir.path.wstring());
  const int n = 400;
  auto a = cfgtest::start_tool(L"cfg_log_writer", lad + L" alpha " + std::to_wstring(n) + L" INFO " + event, dir.path / "a.out");
  auto b = cfgtest::start_tool(L"cfg_log_writer", lad + L" beta " + std::to_wstring(n) + L" INFO " + event, dir.path / "b.out");
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(gate.open_when_ready(2));
  EXPECT_EQ(cfgtest::wait_exit(a), 0);
  EXPECT_EQ(cfgtest::wait_exit(b), 0);
  std::istringstream in(read_file(dir.path / "parlora" / "parlora.log"));
  // The hundred x and the closing "fin" make a torn or mixed line visible, since each line must
  // match from end to end.
  std::regex form("\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] \\[INFO\\] (alpha|beta) (\\d+) x{100} fin");
  std::set<std::string> seen;
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, form)) << line;
    // The key is the word and its number, such as "alpha17"; a failed insert means that a line was
    // written twice.
    EXPECT_TRUE(seen.insert(m[1].str() + m[2].str()).second) << line;
  }
  // 800 lines and 800 different keys together show that no append was lost or repeated.
  EXPECT_EQ(lines, 2 * n);
  EXPECT_EQ(seen.size(), size_t(2 * n));
}

}  // namespace
