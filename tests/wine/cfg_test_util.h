// Shared helpers of the settings, history, pipe and log tests under Wine: temp folders, starting
// the cfg_* tool processes, waiting for files.
#pragma once
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "win/unique_win.h"

namespace cfgtest {

// The process id keeps test programs running side by side apart, and the counter separates calls
// within one process, giving names such as cfg-hist-1234-1. A process id can come round again, so
// a leftover folder of that name is emptied before use. The counter is a plain int: call this from
// one thread at a time.
inline std::filesystem::path make_temp_folder(const std::string& tag) {
  static int counter = 0;
  auto dir = std::filesystem::temp_directory_path() /
             ("cfg-" + tag + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

struct TempFolder {
  std::filesystem::path path;
  explicit TempFolder(const std::string& tag) : path(make_temp_folder(tag)) {}
  // The error_code overload keeps the destructor from throwing. Removal fails while a file inside
  // is still open, so declare handles and processes after the folder: they are then destroyed
  // first.
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// Wine maps the Unix root to drive Z: by default, so /b/tools and cfg_x become
// Z:\b\tools\cfg_x.exe.
inline std::wstring tool_path(const std::wstring& name) {
  std::wstring dir = std::filesystem::path(PARLORA_TEST_TOOLS_DIR).wstring();
  for (auto& c : dir) if (c == L'/') c = L'\\';
  return L"Z:" + dir + L"\\" + name + L".exe";
}

// Keeps a path with spaces as one argument. Quotes inside the text are not escaped.
inline std::wstring quote(const std::wstring& s) { return L"\"" + s + L"\""; }

// Starts a tool; stdout and stderr go to the given files when not empty.
inline UniqueHandle start_tool(const std::wstring& name, const std::wstring& args,
                               const std::filesystem::path& out_file = {}, const std::filesystem::path& err_file = {}) {
  std::wstring cmd = quote(tool_path(name)) + L" " + args;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  // TRUE makes the file handles inheritable; the child gets them only because CreateProcessW is
  // also told to inherit.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  UniqueHandle out, err;
  if (!out_file.empty() || !err_file.empty()) {
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    if (!out_file.empty())
      out = make_unique_handle(CreateFileW(out_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr));
    if (!err_file.empty())
      err = make_unique_handle(CreateFileW(err_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr));
    // With STARTF_USESTDHANDLES all three streams come from this structure, so a stream without a
    // file gets a null handle here.
    si.hStdOutput = out.get();
    si.hStdError = err.get();
  }
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line, hence the mutable buffer.
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return nullptr;
  CloseHandle(pi.hThread);
  return UniqueHandle(pi.hProcess);
}

// Exit code, or -1 when it did not end in time.
// The start gate of tools/start_gate.h: tools given `name` as their start event say they are set up,
// then wait until all of them are, so that they really run at once.
struct StartGate {
  std::wstring name;
  UniqueHandle go, ready;
  explicit StartGate(std::wstring event)
      : name(std::move(event)),
        go(CreateEventW(nullptr, TRUE, FALSE, name.c_str())),
        ready(CreateSemaphoreW(nullptr, 0, 64, (name + L"-ready").c_str())) {}
  // Waits for `count` tools to be ready, then starts them all; false when one never was.
  bool open_when_ready(int count, DWORD ms = 60000) {
    bool all = true;
    for (int i = 0; i < count && all; ++i) all = WaitForSingleObject(ready.get(), ms) == WAIT_OBJECT_0;
    SetEvent(go.get());
    return all;
  }
};

// Exit code, or -1 when it did not end in time.
inline long wait_exit(const UniqueHandle& process, DWORD ms = 60000) {
  // A null handle, from a failed start, also gives -1. A process that is still running is left
  // running.
  if (!process || WaitForSingleObject(process.get(), ms) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  return static_cast<long>(code);
}

// A missing file reads as an empty string, so check existence separately where the difference
// matters.
inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << bytes;
}

// Kills a tool process the test started (the pipe server never ends by itself).
struct ToolProcess {
  UniqueHandle handle;
  ~ToolProcess() {
    if (handle) {
      // Termination is asynchronous; the wait gives the process time to let go of its files and
      // pipes before the test goes on.
      TerminateProcess(handle.get(), 99);
      WaitForSingleObject(handle.get(), 5000);
    }
  }
};

template <class Pred>
bool wait_until(Pred pred, int ms = 5000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last look after the deadline, so that a condition met during the final sleep still counts.
  return pred();
}

}  // namespace cfgtest
