// input_pastetool: the paste module driven from a scenario (the clipboard and the keyboard are
// the desktop's, so these checks run serialised with the other desktop scenarios).
//   set --file PATH        set_clipboard_text with the file's UTF-8 text; prints true/false
//   get                    get_clipboard_text; prints the text, exit 1 when there is none
//   hold --ms N            keeps the clipboard open for N ms (as a busy program would); prints
//                          "held" once it has it
//   paste --file PATH --target T|--no-target [--restore] [--copy-after PATH] [--linger MS]
//                          paste_text; prints Done / KeysNotSent / ClipboardFailed and the
//                          milliseconds it took, and on stderr the steps it took ("steps:"
//                          then "sleep MS", "foreground", "ctrl+v", comma-separated); --copy-after puts that file's text on the
//                          clipboard 150 ms later (once the target has pasted, before the
//                          300 ms restore check); --linger keeps the process (and its restore
//                          thread) alive that long, handling its messages (default 1000)
//   contend                writes "premier" (this thread's window then owns the clipboard), lets
//                          another thread open the clipboard and empty it (which waits for
//                          that window), and writes "troisième" meanwhile; prints true/false
//   shell-window --class C a visible window of class C (Progman, Shell_TrayWnd ...), brought to
//                          the front; prints "ready HWND", then "down VK" / "up VK" for every
//                          key it receives, until it is ended
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>
#include <thread>
#include <string>

#include "win/paste_win.h"
#include "win/unique_win.h"
#include "win/utf_win.h"

namespace {

void out(const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fflush(stdout);
}

std::optional<std::string> read_file(const std::wstring& path) {
  UniqueHandle f = make_unique_handle(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!f) return std::nullopt;
  std::string data;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(f.get(), buf, sizeof buf, &got, nullptr) && got > 0) data.append(buf, got);
  return data;
}

const char* result_name(PasteResult r) {
  switch (r) {
    case PasteResult::Done: return "Done";
    case PasteResult::KeysNotSent: return "KeysNotSent";
    case PasteResult::TargetNotInFront: return "TargetNotInFront";
    default: return "ClipboardFailed";
  }
}

LRESULT CALLBACK key_logger_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      out("down " + std::to_string(wp) + "\n");
      return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      out("up " + std::to_string(wp) + "\n");
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// A write from a thread whose window owns the clipboard, while another thread holds the
// clipboard and waits in EmptyClipboard for that window to answer.
int contend() {
  if (!set_clipboard_text("premier")) return 3;
  UniqueHandle opened(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::thread other([&] {
    UniqueWindow w(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr));
    const bool open = OpenClipboard(w.get());
    SetEvent(opened.get());
    if (!open) return;
    EmptyClipboard();
    const wchar_t second[] = L"second";
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, sizeof second);
    std::memcpy(GlobalLock(mem), second, sizeof second);
    GlobalUnlock(mem);
    if (!SetClipboardData(CF_UNICODETEXT, mem)) GlobalFree(mem);
    CloseClipboard();
  });
  WaitForSingleObject(opened.get(), 10000);
  const bool ok = set_clipboard_text("troisième");
  other.join();
  out(ok ? "true" : "false");
  return 0;
}

// Stands for the shell's taskbar or desktop: this process's own class of that name.
int shell_window(const std::wstring& class_name) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = key_logger_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = class_name.c_str();
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  if (!RegisterClassW(&wc)) return 3;
  HWND w = CreateWindowExW(0, class_name.c_str(), L"shell stand-in", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100,
                           400, 300, nullptr, nullptr, wc.hInstance, nullptr);
  if (!w) return 3;
  SetForegroundWindow(w);
  SetFocus(w);
  out("ready " + std::to_string(reinterpret_cast<uintptr_t>(w)) + "\n");
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::wstring cmd = argv[1];
  std::optional<std::string> text, copy_after, target;
  bool restore = false;
  int linger_ms = 1000;
  for (int i = 2; i < argc; ++i) {
    std::wstring a = argv[i];
    auto next = [&]() -> std::wstring { return i + 1 < argc ? argv[++i] : L""; };
    if (a == L"--file") text = read_file(next());
    else if (a == L"--copy-after") copy_after = read_file(next());
    else if (a == L"--target") target = narrow(next());
    else if (a == L"--no-target") target.reset();
    else if (a == L"--restore") restore = true;
    else if (a == L"--linger") linger_ms = std::stoi(next());
  }
  if (cmd == L"set") {
    if (!text) return 2;
    bool ok = set_clipboard_text(*text);
    out(ok ? "true" : "false");
    return ok ? 0 : 1;
  }
  if (cmd == L"get") {
    auto t = get_clipboard_text();
    if (!t) return 1;
    out(*t);
    return 0;
  }
  if (cmd == L"hold") {
    int ms = 0;
    for (int i = 2; i + 1 < argc; ++i)
      if (std::wstring(argv[i]) == L"--ms") ms = std::stoi(argv[i + 1]);
    UniqueWindow owner(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr));
    if (!OpenClipboard(owner.get())) return 3;
    out("held\n");
    Sleep(static_cast<DWORD>(ms));
    CloseClipboard();
    return 0;
  }
  if (cmd == L"contend") return contend();
  if (cmd == L"shell-window") {
    for (int i = 2; i + 1 < argc; ++i)
      if (std::wstring(argv[i]) == L"--class") return shell_window(argv[i + 1]);
    return 2;
  }
  if (cmd == L"paste") {
    if (!text) return 2;
    // paste_text's own run, with each step written down on its way.
    PasteOps ops = system_paste_ops();
    std::string steps;
    auto step = [&steps](const std::string& s) { steps += (steps.empty() ? "" : ", ") + s; };
    ops.sleep_ms = [&step, sleep = ops.sleep_ms](int ms) {
      step("sleep " + std::to_string(ms));
      sleep(ms);
    };
    ops.set_foreground = [&step, set = ops.set_foreground](uint64_t handle) {
      step("foreground");
      set(handle);
    };
    ops.send_ctrl_v = [&step, send = ops.send_ctrl_v] {
      step("ctrl+v");
      return send();
    };
    auto t0 = std::chrono::steady_clock::now();
    PasteResult r = run_paste(*text, target, restore, ops);
    std::fputs(("steps: " + steps + "\n").c_str(), stderr);
    std::fflush(stderr);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    if (copy_after) {
      Sleep(150);
      set_clipboard_text(*copy_after);
    }
    out(std::string(result_name(r)) + " " + std::to_string(ms) + "\n");
    // Like the tray's event loop after a paste: this thread's clipboard window answers the
    // restore thread's EmptyClipboard meanwhile.
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(linger_ms);
    for (ULONGLONG now = GetTickCount64(); now < end; now = GetTickCount64()) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
    return 0;
  }
  return 2;
}
