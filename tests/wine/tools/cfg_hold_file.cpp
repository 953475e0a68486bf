// Test tool: holds a file open without sharing, as a scanner or a backup program may right after
// a save, and optionally sends a pipe command to this user's tray instance while it holds it.
//   cfg_hold_file <file> <ms> [<pipe command>]
// <file> "-" holds nothing (only sends). Prints "held" once the file is open, then "sent" or "not sent"; exits 0 after <ms>, 1 when the
// file could not be opened, 3 when the command was not delivered.
#include <windows.h>

#include <cstdio>
#include <string>

#include "win/ipc_win.h"
#include "win/unique_win.h"
#include "win/utf_win.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const bool none = std::wstring(argv[1]) == L"-";
  UniqueHandle held;
  if (!none) {
    held = make_unique_handle(
        CreateFileW(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  }
  if (!none && !held) {
    std::printf("cannot open: error %lu\n", GetLastError());
    return 1;
  }
  const ULONGLONG start = GetTickCount64();
  std::printf("held\n");
  std::fflush(stdout);
  bool delivered = true;
  if (argc > 3) {
    delivered = send_pipe_command(narrow(argv[3]));
    std::printf(delivered ? "sent\n" : "not sent\n");
    std::fflush(stdout);
  }
  const ULONGLONG ms = static_cast<ULONGLONG>(_wtoi(argv[2]));
  const ULONGLONG spent = GetTickCount64() - start;
  if (spent < ms) Sleep(static_cast<DWORD>(ms - spent));
  return delivered ? 0 : 3;
}
