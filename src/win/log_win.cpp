#include "win/log_win.h"

#include <windows.h>

#include <mutex>

#include "win/config_win.h"
#include "win/file_win.h"
#include "win/ipc_win.h"
#include "win/unique_win.h"
#include "win/utf_win.h"

namespace {

// Held around the whole file part. std::mutex with a guard is released on unwinding, so a thread
// that fails inside leaves it usable.
std::mutex& log_lock() {
  static std::mutex m;
  return m;
}

std::mutex& stream_lock(bool to_stderr) {
  static std::mutex out, err;
  return to_stderr ? err : out;
}

// The console copy: a real console gets UTF-16 (right whatever its code page), a redirected
// handle the UTF-8 bytes. No console at all: nothing.
void console_copy(const std::string& line, bool to_stderr) {
  HANDLE h = GetStdHandle(to_stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  std::lock_guard<std::mutex> g(stream_lock(to_stderr));
  DWORD mode = 0;
  if (GetConsoleMode(h, &mode)) {
    std::wstring w = widen(line + "\n");
    DWORD done = 0;
    WriteConsoleW(h, w.data(), static_cast<DWORD>(w.size()), &done, nullptr);
  } else {
    std::string bytes = line + "\n";
    DWORD done = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
  }
}

// Appends from two processes must not overwrite each other: Wine does not make append-only
// writes atomic across processes (lines were lost), and a rotation by one process could race
// another's append. A per-user named mutex serialises the file part between processes as well.
// A holder that hangs is waited for at most 2 s; the line is then written anyway.
class CrossProcessLogLock {
 public:
  CrossProcessLogLock() {
    static HANDLE shared = [] {
      auto sid = current_user_sid();
      return CreateMutexW(nullptr, FALSE, widen(log_mutex_name(sid ? *sid : "default")).c_str());
    }();
    if (!shared) return;
    DWORD r = WaitForSingleObject(shared, 2000);
    if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) held_ = shared;
  }
  ~CrossProcessLogLock() {
    if (held_) ReleaseMutex(held_);
  }
  CrossProcessLogLock(const CrossProcessLogLock&) = delete;
  CrossProcessLogLock& operator=(const CrossProcessLogLock&) = delete;

 private:
  HANDLE held_ = nullptr;
};

void backend(std::string_view level, std::string_view message) {
  std::string line = format_log_line(level, message, local_time_now());
  console_copy(line, log_level_to_stderr(level));
  append_log_line_in(data_dir(), line);
}

}  // namespace

LocalTime local_time_now() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  return LocalTime{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
}

void append_log_line_in(const std::filesystem::path& folder, std::string_view line) {
  if (folder.empty()) return;  // no data folder: the console copy is all
  std::lock_guard<std::mutex> g(log_lock());
  CrossProcessLogLock between_processes;
  if (create_folder_all(folder)) return;
  const std::filesystem::path file = folder / LOG_FILE_NAME;
  WIN32_FILE_ATTRIBUTE_DATA info;
  if (GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &info)) {
    unsigned long long size = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (log_needs_rotation(size)) {
      const std::filesystem::path old = folder / LOG_OLD_FILE_NAME;
      MoveFileExW(file.c_str(), old.c_str(), MOVEFILE_REPLACE_EXISTING);  // a failure appends to the big file
    }
  }
  // Append-only access: every write lands at the current end, also with another process appending.
  auto h = make_unique_handle(CreateFileW(file.c_str(), FILE_APPEND_DATA,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return;
  std::string bytes(line);
  bytes.push_back('\n');
  DWORD done = 0;
  WriteFile(h.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
}

void install_log_backend() { set_log_backend(&backend); }
