// Atomic replacement on Windows: a temporary file in the same folder moved into place, the
// cleanup of what an interrupted save left, and writers of one file side by side.
#include "win/file_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "cfg_test_util.h"
#include "win/config_win.h"
#include "win/utf_win.h"

namespace {

using cfgtest::read_file;
using cfgtest::TempFolder;
using cfgtest::write_file;

TEST(Files, StaleTemporaryFilesGoAtTheNextSave) {
  TempFolder dir("cfg");
  // Left by saves that were cut short (the writer's names: "<file>.tmp-<pid>-<n>").
  write_file(dir.path / "config.json.tmp-4242-0", "{\"partial");
  write_file(dir.path / "config.json.tmp-17-3", "");
  // Not ours to remove: another file's temporary, and a look-alike.
  write_file(dir.path / "history.json.tmp-4242-1", "[");
  write_file(dir.path / "config.json.bak", "{}");
  // A save in progress elsewhere: open without sharing, so it stays.
  const auto busy = dir.path / "config.json.tmp-99-0";
  UniqueHandle writing = make_unique_handle(
      CreateFileW(busy.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(writing);
  ASSERT_FALSE(write_config_file(dir.path, default_config()).has_value());
  writing.reset();
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(dir.path)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"config.json", "config.json.bak", "config.json.tmp-99-0",
                                             "history.json.tmp-4242-1"}));
  EXPECT_EQ(load_config_in(dir.path), default_config());
}

// A closed temporary file may be a live writer's, about to be moved: only one whose writer's
// process has ended, or that nobody has written for a long time, is removed by the next save.
TEST(Files, StaleTemporaryFileNeedsAGoneWriterOrAge) {
  TempFolder dir("cfg");
  auto ended = cfgtest::start_tool(L"cfg_hold_file", L"- 0");
  ASSERT_EQ(cfgtest::wait_exit(ended), 0);  // its handle stays open: the id is not reused meanwhile
  cfgtest::ToolProcess running{cfgtest::start_tool(L"cfg_hold_file", L"- 60000")};
  ASSERT_TRUE(running.handle);
  const auto pid_of = [](DWORD pid) { return std::to_string(pid) + "-0"; };
  struct Case {
    std::string suffix;
    bool hour_old;
    bool removed;
  };
  const Case cases[] = {
      {pid_of(GetProcessId(ended.get())), false, true},          // writer ended: cut short
      {pid_of(GetProcessId(running.handle.get())), false, false},  // another process, before its move
      {pid_of(GetProcessId(running.handle.get())) + "1", true, true},
      {pid_of(GetCurrentProcessId()) + "7", false, false},  // another thread of this process
      {pid_of(GetCurrentProcessId()) + "8", true, true},
      {"partial", false, false},  // no writer named: age alone decides
      {"partial-old", true, true},
  };
  for (const auto& c : cases) {
    const auto p = dir.path / ("config.json.tmp-" + c.suffix);
    write_file(p, "{\"partial");
    if (c.hour_old) {
      UniqueHandle h = make_unique_handle(CreateFileW(p.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                                      FILE_ATTRIBUTE_NORMAL, nullptr));
      ASSERT_TRUE(h);
      FILETIME now;
      GetSystemTimeAsFileTime(&now);
      ULARGE_INTEGER t{{now.dwLowDateTime, now.dwHighDateTime}};
      t.QuadPart -= 3600ull * 10000000ull;
      FILETIME old{t.LowPart, t.HighPart};
      ASSERT_TRUE(SetFileTime(h.get(), nullptr, nullptr, &old));
    }
  }
  ASSERT_FALSE(write_config_file(dir.path, default_config()).has_value());
  for (const auto& c : cases) {
    EXPECT_EQ(std::filesystem::exists(dir.path / ("config.json.tmp-" + c.suffix)), !c.removed)
        << c.suffix << (c.hour_old ? " (an hour old)" : "");
  }
  EXPECT_EQ(load_config_in(dir.path), default_config());
}

TEST(Files, CreateFolderAll) {
  TempFolder dir("cfg");
  EXPECT_FALSE(create_folder_all(dir.path / "a" / "b" / "c").has_value());
  EXPECT_TRUE(std::filesystem::is_directory(dir.path / "a" / "b" / "c"));
  EXPECT_FALSE(create_folder_all(dir.path / "a" / "b").has_value());  // exists already
  write_file(dir.path / "file", "x");
  auto err = create_folder_all(dir.path / "file" / "sub");
  ASSERT_TRUE(err);
  EXPECT_NE(err->text().find("(os error "), std::string::npos);
}

TEST(Files, AtomicReplaceNeverShowsAPart) {
  TempFolder dir("cfg");
  const auto file = dir.path / "history.json";
  const std::string a(300000, 'a'), b(100000, 'b');
  ASSERT_FALSE(write_file_atomic(file, a).has_value());
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0}, bad{0};
  std::thread reader([&] {
    while (!stop) {
      auto got = read_whole_file(file);
      ++reads;
      if (!got || (*got != a && *got != b)) ++bad;
      Sleep(1);  // readers of the program hold the file for one read, not all the time
    }
  });
  for (int i = 0; i < 60; ++i) {
    auto err = write_file_atomic(file, i % 2 ? a : b);
    ASSERT_FALSE(err.has_value()) << err->text();
  }
  stop = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0) << "of " << reads.load() << " reads";
  EXPECT_GT(reads.load(), 10);
  EXPECT_EQ(read_whole_file(file), a);
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);  // no temporary file left behind
}

// Two writers of one file at once (the tray's add and the window's removal, or two threads): each
// one's cleanup must leave the other's finished temporary file to its move.
TEST(Files, ConcurrentWritersAllSucceed) {
  TempFolder dir("cfg");
  const auto file = dir.path / "history.json";
  std::atomic<int> failed{0};
  std::string last_error;
  std::mutex error_lock;
  auto writer = [&](char c) {
    const std::string bytes(2000, c);
    for (int i = 0; i < 300; ++i) {
      if (auto err = write_file_atomic(file, bytes)) {
        ++failed;
        std::lock_guard<std::mutex> g(error_lock);
        last_error = err->text();
      }
    }
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();
  EXPECT_EQ(failed.load(), 0) << "of 600 writes; last: " << last_error;
  auto got = read_whole_file(file);
  ASSERT_TRUE(got);
  EXPECT_TRUE(*got == std::string(2000, 'a') || *got == std::string(2000, 'b'));
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);  // every temporary file moved or removed
}

TEST(Files, AtomicReplaceFailureLeavesOldFile) {
  TempFolder dir("cfg");
  const auto file = dir.path / "config.json";
  ASSERT_FALSE(write_file_atomic(file, "old").has_value());
  std::filesystem::create_directory(dir.path / "target");  // cannot replace a folder by a file
  EXPECT_TRUE(write_file_atomic(dir.path / "target", "new").has_value());
  EXPECT_EQ(read_whole_file(file), "old");
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

}  // namespace
