// Child processes of the programs: the system folder's tools by full path, and a start that pins
// the program (lpApplicationName), so that no search of the program's own folder, the current
// one or PATH ever picks another file of that name.
#pragma once
#include <windows.h>

#include <optional>
#include <string>

#include "win/unique_win.h"

// The system folder (GetSystemDirectoryW), without a trailing backslash; empty when unknown.
std::wstring system_directory();
// A program of the system folder by full path; empty when the folder is unknown.
std::wstring system_program_path(const wchar_t* file_name);

struct StartedProcess {
  UniqueHandle process;
  UniqueHandle thread;
};
// Starts `exe` (a full path) with `command_line` (its first argument included), inheriting no
// handle; nothing when it could not be started.
std::optional<StartedProcess> start_process(const std::wstring& exe, std::wstring command_line, DWORD flags = 0,
                                            const wchar_t* work_dir = nullptr);
// Waits for the process to end; its exit code, or nothing when that cannot be read.
std::optional<DWORD> wait_for_exit(const StartedProcess& child);
