#include "win/process_win.h"

std::wstring system_directory() {
  std::wstring dir(MAX_PATH, L'\0');
  UINT n = GetSystemDirectoryW(dir.data(), static_cast<UINT>(dir.size()));
  if (n >= dir.size()) {  // too small: n is the size needed
    dir.resize(n);
    n = GetSystemDirectoryW(dir.data(), static_cast<UINT>(dir.size()));
  }
  if (n == 0 || n >= dir.size()) return {};
  dir.resize(n);
  while (!dir.empty() && dir.back() == L'\\') dir.pop_back();
  return dir;
}

std::wstring system_program_path(const wchar_t* file_name) {
  const std::wstring dir = system_directory();
  if (dir.empty()) return {};
  return dir + L"\\" + file_name;
}

std::optional<StartedProcess> start_process(const std::wstring& exe, std::wstring command_line, DWORD flags,
                                            const wchar_t* work_dir) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, FALSE, flags, nullptr, work_dir, &si, &pi))
    return std::nullopt;
  return StartedProcess{UniqueHandle(pi.hProcess), UniqueHandle(pi.hThread)};
}

std::optional<DWORD> wait_for_exit(const StartedProcess& child) {
  WaitForSingleObject(child.process.get(), INFINITE);
  DWORD code = 0;
  if (!GetExitCodeProcess(child.process.get(), &code)) return std::nullopt;
  return code;
}
