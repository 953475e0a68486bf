/*
 * Connects the entry and event-loop code to Win32: most functions here are independent one-shot
 * calls, while the wake functions share two globals. install_main_thread_wake sets both globals
 * before it registers wake_main_thread as the hook, so a wake through the hook comes after the
 * callback and the window handle are stored. Each wake is posted to the thread and to the window,
 * and wake_window_proc runs the callback when the window's copy is dispatched.
 */
#include "win/app_win.h"

#include <shellapi.h>

#include <atomic>

#include "core/app_event.h"
#include "core/cmdline.h"
#include "core/entry.h"
#include "core/event_loop.h"
#include "win/process_win.h"
#include "win/unique_win.h"
#include "win/utf_win.h"

void print_stdout_line(const std::string& utf8) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  // GetConsoleMode fails for a file or a pipe, so redirected output falls through to the UTF-8
  // bytes below.
  if (GetConsoleMode(out, &mode)) {
    // A real console takes UTF-16; bytes would be read in its code page.
    std::wstring w = widen(utf8 + "\n");
    DWORD written = 0;
    WriteConsoleW(out, w.data(), static_cast<DWORD>(w.size()), &written, nullptr);
    return;
  }
  std::string line = utf8 + "\n";
  const char* p = line.data();
  DWORD left = static_cast<DWORD>(line.size());
  // A write may take only part of the bytes, so the loop goes on from there; success with zero
  // bytes ends it instead of spinning.
  while (left > 0) {
    DWORD written = 0;
    if (!WriteFile(out, p, left, &written, nullptr) || written == 0) return;
    p += written;
    left -= written;
  }
}

bool focus_settings_window() {
  HWND w = FindWindowW(nullptr, SETTINGS_WINDOW_TITLE);
  if (!w) return false;
  ShowWindow(w, SW_RESTORE);
  SetForegroundWindow(w);
  return true;
}

std::wstring own_exe_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    // A path that does not fit is cut and n equals the buffer size, so only a smaller n is a whole
    // path. The buffer doubles from 260 (520, 1040, ...) and the last attempt is made with 33280
    // characters.
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

void run_settings_child(const std::wstring& exe, const std::string& tab) {
  if (exe.empty()) return;
  if (auto child = start_process(exe, widen(build_command_line(narrow(exe), {"--dialog", tab}))))
    wait_for_exit(*child);
}

std::optional<std::string> foreground_target_window() {
  HWND w = GetForegroundWindow();
  if (!w) return std::nullopt;
  ForegroundWindowFacts facts;
  facts.handle = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(w));
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  facts.process_id = pid;
  wchar_t cls[256] = {};
  int n = GetClassNameW(w, cls, 256);
  // When the class name cannot be read, n is 0 and class_name keeps its default.
  if (n > 0) facts.class_name = narrow(std::wstring_view(cls, static_cast<size_t>(n)));
  return recording_target(facts, GetCurrentProcessId());
}

namespace {
std::atomic<HWND> g_wake_window{nullptr};
std::function<void()> g_on_modal_wake;  // main thread only

LRESULT CALLBACK wake_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Only a modal loop dispatches the wake: handle what waits instead of leaving it until the
  // modal loop ends.
  if (msg == WAKE_MESSAGE) {
    if (g_on_modal_wake) g_on_modal_wake();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void wake_main_thread(uint32_t thread_id) {
  PostThreadMessageW(thread_id, WAKE_MESSAGE, 0, 0);
  // PostMessageW with a null window would post to the calling thread's own queue, hence the check.
  if (HWND w = g_wake_window.load()) PostMessageW(w, WAKE_MESSAGE, 0, 0);
}
}  // namespace

void install_main_thread_wake(std::function<void()> on_modal_wake) {
  g_on_modal_wake = std::move(on_modal_wake);
  MSG msg;
  // PostThreadMessageW fails for a thread that has no message queue yet, so this must come before
  // the hook is set.
  PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // the thread's queue exists from here on
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = wake_window_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"ParloraWakeWindow";
  RegisterClassExW(&wc);
  HWND w = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  g_wake_window.store(w);
  set_wake_hook(&wake_main_thread);
}

HWND main_wake_window() { return g_wake_window.load(); }
