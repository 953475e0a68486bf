// Win32 pieces of Parlora.exe's entry and event loop that belong to no other module: the command
// line, the printed lines, the settings window's lookup and child process, the foreground
// window at record start, and the main thread's wake.
#pragma once
#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "win/cmdline_win.h"

inline constexpr const wchar_t SETTINGS_WINDOW_TITLE[] = L"Parlora \u2014 Param\u00e8tres";

// One line and a line feed on standard output, in UTF-8 (UTF-16 to a console); nothing when the
// process has no standard output.
void print_stdout_line(const std::string& utf8);

// Brings an open settings window (any process) to the front; false when there is none.
bool focus_settings_window();
// The settings window in this process, on the main thread; returns when it is closed.
void run_settings_window(const std::optional<std::string>& tab);

// The running executable's path; empty when it cannot be found.
std::wstring own_exe_path();
// Runs `exe` "--dialog" `tab` with default creation flags and waits for it to end; a failure to
// start it is ignored.
void run_settings_child(const std::wstring& exe, const std::string& tab);

// The foreground window as unsigned decimal text; none for no window, a window of this process
// or the taskbar.
std::optional<std::string> foreground_target_window();

// The main thread's wake: WAKE_MESSAGE as a thread message and to a message-only window of the
// main thread. A modal loop (the tray menu, a message box) drops thread messages but dispatches
// window messages, so the window's copy reaches `on_modal_wake` (the drain) while the modal loop
// runs; the main loop itself never dispatches the wake. Call on the main thread before its id is
// handed to any other thread; installs the post_event wake hook.
void install_main_thread_wake(std::function<void()> on_modal_wake);
// The message-only window (null before install_main_thread_wake).
HWND main_wake_window();
