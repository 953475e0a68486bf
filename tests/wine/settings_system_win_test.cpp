// The settings window's SettingsSystem against the real system: reg.exe by full path from the
// system folder with every argument quoted so that quotes and spaces reach the registry, the
// captured query's exit codes, the autostart query run ahead and answered once, the wake that
// reaches the window, and worker threads.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ui/settings_system_win.h"
#include "win/process_win.h"
#include "win/utf_win.h"

namespace {

// Must be spelled exactly as in the query that is run ahead, or the prepared answer would not be
// used. The test only reads this real key: its "add" goes to a stub.
const std::string RUN_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::wstring system_dir() {
  wchar_t buf[MAX_PATH] = {};
  UINT n = GetSystemDirectoryW(buf, MAX_PATH);
  return std::wstring(buf, n);
}

// The full path keeps a reg.exe in the current folder or on PATH from being picked up; the second
// check shows that the file exists there.
TEST(SystemProgram, RegComesFromTheSystemFolder) {
  const std::wstring reg = system_program_path(L"reg.exe");
  EXPECT_EQ(reg, system_dir() + L"\\reg.exe");
  EXPECT_NE(GetFileAttributesW(reg.c_str()), INVALID_FILE_ATTRIBUTES);
}

// Builds the command line, then splits it with the Windows parser and expects the same arguments
// back.
TEST(ChildCommandLine, EveryArgumentComesBackWhole) {
  // The hard cases: an empty argument vanishes unless it is written as a quoted pair, and a
  // trailing backslash before a closing quote must be doubled or it would escape that quote.
  const std::vector<std::string> args = {"add", "HKCU\\Software\\x y", "/d", "\"C:\\Program Files\\P\\Parlora.exe\"",
                                         "", "back\\slash\\", "a\"b", "été — ok"};
  const std::wstring program = L"C:\\Windows\\system32\\reg.exe";
  std::wstring line = child_command_line(program, args);
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(line.c_str(), &argc);
  ASSERT_TRUE(argv);
  // One more than the arguments, for the program itself. It is an ASSERT because the loop below
  // indexes argv by the size of args.
  ASSERT_EQ(argc, int(args.size()) + 1);
  EXPECT_EQ(std::wstring(argv[0]), program);
  for (size_t i = 0; i < args.size(); ++i) EXPECT_EQ(narrow(argv[i + 1]), args[i]) << i;
  LocalFree(argv);
}

// A key of its own under HKCU, removed at the end.
class RegTool : public ::testing::Test {
 protected:
  // The process id keeps runs at the same time apart. key_ is relative to HKEY_CURRENT_USER for
  // the registry calls, full_ carries the prefix that reg.exe expects; the key itself is first
  // created by the "add".
  void SetUp() override {
    key_ = "Software\\ParloraTest\\reg_" + std::to_string(GetCurrentProcessId());
    full_ = "HKCU\\" + key_;
  }
  // Also runs after a failed ASSERT in the test body. It removes this run's key with its values
  // and leaves the parent ParloraTest key.
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, widen(key_).c_str()); }
  // Reads through the registry API, independently of reg.exe. A missing value, a type other than
  // REG_SZ or a text too long for the buffer all give nullopt.
  std::optional<std::wstring> read(const std::string& name) {
    wchar_t buf[1024] = {};
    DWORD size = sizeof buf;
    if (RegGetValueW(HKEY_CURRENT_USER, widen(key_).c_str(), widen(name).c_str(), RRF_RT_REG_SZ, nullptr, buf, &size) !=
        ERROR_SUCCESS)
      return std::nullopt;
    return std::wstring(buf);
  }
  std::string key_, full_;
};

TEST_F(RegTool, AddKeepsTheQuotedPathThenQueryAndDeleteReportByExitCode) {
  const std::string data = "\"C:\\Users\\Jean Dupont\\AppData\\Local\\Programs\\Parlora\\Parlora.exe\"";
  // "/f" keeps reg.exe from asking for confirmation, which would leave the call waiting for input.
  EXPECT_EQ(run_system_reg({"add", full_, "/v", "Parlora", "/t", "REG_SZ", "/d", data, "/f"}, false), 0);
  EXPECT_EQ(read("Parlora"), widen(data));
  EXPECT_EQ(run_system_reg({"query", full_, "/v", "Parlora"}, true), 0);
  EXPECT_EQ(run_system_reg({"delete", full_, "/v", "Parlora", "/f"}, false), 0);
  EXPECT_FALSE(read("Parlora"));
  // A missing value: the query fails, and so does the delete (the save ignores it).
  EXPECT_EQ(run_system_reg({"query", full_, "/v", "Parlora"}, true), 1);
  EXPECT_NE(run_system_reg({"delete", full_, "/v", "Parlora", "/f"}, false), 0);
}

TEST(AutostartQuery, RunsAheadAndAnswersTheSameQueryOnce) {
  SettingsSystem sys;
  std::vector<std::vector<std::string>> asked;
  // Set before answer_autostart_query, which puts its prepared answer in front of the function
  // found here. The stub returns 7, unlike the 0 or 1 expected of the real query, so each result
  // shows who answered.
  sys.storage.run_reg = [&asked](const std::vector<std::string>& args, bool) -> std::optional<int> {
    asked.push_back(args);
    return 7;
  };
  answer_autostart_query(sys, start_autostart_query());
  const std::vector<std::string> query = {"query", RUN_KEY, "/v", "Parlora"};
  const std::optional<int> ahead = sys.storage.run_reg(query, true);
  ASSERT_TRUE(ahead);
  EXPECT_TRUE(*ahead == 0 || *ahead == 1) << *ahead;  // the real tool's answer
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(sys.storage.run_reg(query, true), 7);  // once only: the next one runs anew
  EXPECT_EQ(sys.storage.run_reg({"add", RUN_KEY, "/v", "Parlora", "/f"}, false), 7);
  // The repeated query and the "add" reached the stub; the first query did not.
  EXPECT_EQ(asked.size(), 2u);
}

TEST(SettingsSystemWin, WakeReachesTheWindowFromAnotherThreadAndSpawnRunsThere) {
  // A message-only window is never shown but can receive posted messages. It belongs to this
  // thread, so the loop below has to fetch them here.
  HWND w = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_TRUE(w);
  const UINT wake = WM_APP + 7;
  SettingsSystem sys = make_settings_system(w, wake);
  std::atomic<DWORD> worker{0};
  sys.services.spawn([&] {
    // Stored before the wake, so the id is already there when the message arrives; 0 would mean
    // that the work never ran.
    worker = GetCurrentThreadId();
    sys.window.wake();
  });
  MSG msg{};
  bool woken = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!woken && std::chrono::steady_clock::now() < end) {
    // Takes only the wake message and returns at once when there is none, so a lost wake ends at
    // the 5 s limit instead of hanging.
    if (PeekMessageW(&msg, w, wake, wake, PM_REMOVE)) woken = true;
    else Sleep(5);
  }
  EXPECT_TRUE(woken);
  EXPECT_NE(worker.load(), 0u);
  EXPECT_NE(worker.load(), GetCurrentThreadId());
  DestroyWindow(w);
}

TEST(SettingsSystemWin, ExecutablePathIsThisProgram) {
  const std::optional<std::string> path = executable_path_text();
  ASSERT_TRUE(path);
  // Tied to the name of the test program: renaming the executable breaks this check.
  EXPECT_NE(path->find("win_tests.exe"), std::string::npos) << *path;
}

}  // namespace
