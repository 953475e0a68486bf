// The entry's Win32 pieces: the wake through a modal loop, the target window at record start,
// the settings window lookup and the printed lines.
#include "win/app_win.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/app_event.h"
#include "win/unique_win.h"
#include "win/utf_win.h"

namespace {

LRESULT CALLBACK plain_proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

// Registers the class on every call. From the second call on, registration fails because the name
// is taken, and creation uses the class already there, so the result is not checked. The window
// belongs to the calling thread, which must pump its messages and destroy it.
HWND make_window(const wchar_t* title, DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = plain_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"AppWinTestWindow";
  RegisterClassExW(&wc);
  return CreateWindowExW(0, wc.lpszClassName, title, style, 10, 10, 200, 100, nullptr, nullptr, wc.hInstance, nullptr);
}

// Dispatches whatever is queued for this thread, then sleeps 10 ms, until the time is up. A plain
// Sleep would leave the thread's windows unable to handle their messages.
void pump_for(std::chrono::milliseconds d) {
  auto end = std::chrono::steady_clock::now() + d;
  MSG msg;
  while (std::chrono::steady_clock::now() < end) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(10);
  }
}

TEST(AppWin, WakeReachesTheLoopThroughAModalLoop) {
  const DWORD main_id = GetCurrentThreadId();
  std::atomic<int> wakes{0};
  std::atomic<DWORD> wake_thread{0};
  install_main_thread_wake([&] {
    wake_thread = GetCurrentThreadId();
    ++wakes;
  });
  ASSERT_NE(main_wake_window(), nullptr);
  auto channel = make_channel<AppEvent>();
  const EventSender sender{channel.first, main_id};

  std::thread poster([&] {
    // Wait for the message box, post while it runs its modal loop, then close it.
    HWND box = nullptr;
    // Looks for the dialog class that message boxes use, together with the title given below, for
    // about 5 s (500 tries of 10 ms).
    for (int i = 0; i < 500 && !box; ++i, Sleep(10)) box = FindWindowW(L"#32770", L"app-win-wake");
    post_event(sender, AppEvent::of(AppEventKind::Reload));
    // Gives the wake about 3 s, then closes the box anyway, so that a lost wake fails the
    // expectations below instead of leaving the main thread blocked.
    for (int i = 0; i < 300 && wakes == 0; ++i) Sleep(10);
    if (box) PostMessageW(box, WM_COMMAND, IDOK, 0);
  });
  // Blocks this thread in the system's own message loop until the poster sends IDOK, so the join
  // can only come afterwards.
  MessageBoxW(nullptr, L"modal", L"app-win-wake", MB_OK);
  poster.join();
  // Reset after the join, when nothing is posted any more: the wake callback refers to locals of
  // this test.
  set_wake_hook(nullptr);
  EXPECT_GE(wakes.load(), 1);
  EXPECT_EQ(wake_thread.load(), main_id);
  EXPECT_TRUE(channel.second.try_recv().has_value());
}

TEST(AppWin, OwnForegroundWindowIsNoTarget) {
  HWND w = make_window(L"app-win-own");
  ASSERT_NE(w, nullptr);
  bool checked = false;
  for (int i = 0; i < 50 && !checked; ++i) {
    SetForegroundWindow(w);
    pump_for(std::chrono::milliseconds(20));
    // The foreground is checked before and after the reading. A try in which another window was in
    // front at either check is dropped rather than judged.
    if (GetForegroundWindow() != w) continue;
    auto target = foreground_target_window();
    if (GetForegroundWindow() != w) continue;
    EXPECT_EQ(target, std::nullopt);
    checked = true;
  }
  // Without this flag, a run in which each try was dropped would pass with nothing checked.
  EXPECT_TRUE(checked) << "our window never stayed in front";
  DestroyWindow(w);
}

TEST(AppWin, ForeignForegroundWindowIsTheTarget) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // An array and not a literal pointer, because CreateProcessW may write to its command line.
  wchar_t cmd[] = L"notepad.exe";
  ASSERT_TRUE(CreateProcessW(nullptr, cmd, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  UniqueHandle process(pi.hProcess), thread(pi.hThread);
  HWND np = nullptr;
  for (int i = 0; i < 1000 && !np; ++i, Sleep(10)) {
    HWND c = FindWindowW(L"Notepad", nullptr);
    DWORD pid = 0;
    if (c) GetWindowThreadProcessId(c, &pid);
    // The window found may belong to another Notepad, so its process must be the one started here.
    // With no window, pid stays 0 and the search goes on, for about 10 s.
    if (pid == pi.dwProcessId) np = c;
  }
  ASSERT_NE(np, nullptr);
  // Other tests may move the foreground meanwhile: retry until one reading happens with
  // notepad in front before and after it.
  bool checked = false;
  for (int i = 0; i < 50 && !checked; ++i, Sleep(50)) {
    SetForegroundWindow(np);
    Sleep(20);
    if (GetForegroundWindow() != np) continue;
    auto target = foreground_target_window();
    if (GetForegroundWindow() != np) continue;
    // The target is the window handle written in decimal: a handle of 0x10052 is expected as
    // "65618".
    EXPECT_EQ(target, std::to_string(reinterpret_cast<uintptr_t>(np)));
    checked = true;
  }
  EXPECT_TRUE(checked) << "notepad never stayed in front";
  TerminateProcess(process.get(), 0);
  // Termination is only requested by the call above, so wait for the process to be really gone.
  WaitForSingleObject(process.get(), 5000);
}

TEST(AppWin, FocusSettingsWindowByTitle) {
  EXPECT_FALSE(focus_settings_window());
  HWND w = make_window(SETTINGS_WINDOW_TITLE);
  ASSERT_NE(w, nullptr);
  // Starting minimized shows that the lookup also restores the window and does not merely find it.
  ShowWindow(w, SW_MINIMIZE);
  pump_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(IsIconic(w));
  EXPECT_TRUE(focus_settings_window());
  pump_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(IsIconic(w));
  // Must go before the next lookup, which would otherwise still find this window and return true.
  DestroyWindow(w);
  // A title that differs by a character is not the settings window.
  HWND lookalike = make_window(L"Parlora - Param\u00e8tres");
  EXPECT_FALSE(focus_settings_window());
  DestroyWindow(lookalike);
}

TEST(AppWin, PrintedLineIsUtf8OnAPipe) {
  HANDLE r = nullptr, w = nullptr;
  ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
  UniqueHandle read_end(r), write_end(w);
  HANDLE old = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, w);
  print_stdout_line("Parlora est déjà en cours d'exécution dans la barre des tâches.");
  SetStdHandle(STD_OUTPUT_HANDLE, old);
  // Closing the last write handle is what ends the read loop: ReadFile then fails once the pipe is
  // empty, instead of waiting for more. Standard output is put back first, so it never names a
  // closed handle.
  write_end.reset();
  std::string got;
  char buf[256];
  DWORD n = 0;
  while (ReadFile(r, buf, sizeof buf, &n, nullptr) && n > 0) got.append(buf, n);
  // The literal is split after some escapes because \x takes as many hex digits as follow: the "c"
  // of "cution" would be read as part of \xA9. The line ends in a bare \n, without \r.
  EXPECT_EQ(got, "Parlora est d\xC3\xA9j\xC3\xA0 en cours d'ex\xC3\xA9" "cution dans la barre des t\xC3\xA2" "ches.\n");
}

TEST(AppWin, OwnExePath) {
  std::wstring p = own_exe_path();
  ASSERT_FALSE(p.empty());
  EXPECT_NE(GetFileAttributesW(p.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(narrow(p).find("win_desktop_tests.exe"), std::string::npos);
}

}  // namespace
