// parlora_setup's Win32 edge: message boxes, files, shortcuts and child processes for the flows
// of core/installer_plan. Single-threaded; runs on the program's only thread.
#pragma once
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

// Reads the command line and the environment and runs the install or uninstall flow; returns
// the exit status (non-zero when the uninstaller, a shortcut or the uninstall entry failed).
int run_installer();

// MessageBoxW without an owner window; returns the pressed button's id.
int show_message_box(const std::string& caption, const std::string& text, UINT type);

// Writes one .lnk through IShellLinkW + IPersistFile: target, icon at index 0, the fixed
// description and the working directory; no arguments. The error text on failure. COM must be
// initialised.
std::optional<std::string> create_shortcut(const std::string& lnk_path, const std::string& target,
                                           const std::string& icon, const std::string& work_dir);

// Creates `dir` and every missing parent; returns the Win32 error code, 0 on success.
DWORD create_directories(const std::wstring& dir);
