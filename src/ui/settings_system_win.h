// The settings window's outside world on Windows: the real SettingsSystem over the program's
// Win32 modules (settings file, data folder, pipe, history, clipboard, services, audio, log) and
// the system's reg.exe. The window's own operations (repaint, close, texture upload) are filled
// in by the window, which owns their state.
#pragma once
#include <windows.h>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/settings_app.h"
#include "ui/toolkit.h"

// Everything but request_repaint, close_window and load_texture. `wake` posts `wake_message` to
// `window` (any thread), so that a worker's result shows at once.
SettingsSystem make_settings_system(HWND window, UINT wake_message);

// For a test tool only (tests/wine/tools/settings_window_host.cpp): the update check that later
// make_settings_system calls hand the window, in place of the product web site's. The program
// itself never calls this, so nothing a user can set redirects its update check.
void set_update_check_for_test_tool(std::function<UpdateCheckOutcome()> check);

// For a test tool only, as above: told after every frame the window draws what the frame showed
// and, with `trace` set, what it drew (the toolkit's trace, client px). The program itself never
// sets one, so it writes nothing of what it shows anywhere.
struct FrameFacts {
  uint64_t frame = 0;     // 1 for the first frame
  int64_t draw_us = 0;    // the frame's time, input to presentation
  bool presented = false;  // false: the same picture as on screen, not drawn again
  size_t events = 0;      // input events this frame took
  size_t queued = 0;      // input events left for later frames
  unsigned dpi = 0;
  int width = 0, height = 0;  // client px
};
struct FrameObserver {
  bool trace = false;
  std::function<void(const FrameFacts&, const SettingsApp&, const std::vector<ui::TraceEntry>& trace)> frame_drawn;
};
void set_frame_observer_for_test_tool(FrameObserver observer);
const FrameObserver& frame_observer_for_test_tool();

// Runs the system's reg.exe with `args`, each quoted by the platform's rules, and waits for it.
// capture_output: standard output and error captured and discarded, no standard input, no
// console window; otherwise the standard handles are inherited and the creation flags are the
// defaults. The exit code, or nothing when it could not be started.
std::optional<int> run_system_reg(const std::vector<std::string>& args, bool capture_output);

// The autostart query (autostart_query_args, as query_autostart runs it) started at once on a
// thread of its own, so that it runs while the window and its GL context are made; null when no
// thread starts. answer_autostart_query makes `sys.storage.run_reg` answer that same query from
// it, once.
using RegQueryAhead = std::shared_ptr<std::future<std::optional<int>>>;
RegQueryAhead start_autostart_query();
void answer_autostart_query(SettingsSystem& sys, RegQueryAhead ahead);

// The command line of a child: the program and each argument quoted, separated by spaces.
std::wstring child_command_line(const std::wstring& program, const std::vector<std::string>& args);

// The running executable's full path; U+FFFD for invalid UTF-16; nothing when unknown.
std::optional<std::string> executable_path_text();

// Ends the process for what it cannot go on from: a message box, then the fatal exit (log line,
// standard error, status 1).
[[noreturn]] void settings_fatal(const std::string& message);
