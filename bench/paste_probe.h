// What the two paste benchmarks (paste_latency.cpp, Parlora's paste; paste_reference.cpp, the
// smallest paste with the same waits) share: the command line, the Notepad target, and the
// time from the start of a paste until the target's Edit control holds the text.
//   PROGRAM --target HWND [--runs N] [--warmup N] [--gap MS] [--hook 1]
// --hook 1 runs a low-level keyboard hook on a thread of its own, as the tray's hotkey
// listener does: the injected Ctrl+V then passes through it.
// prints one line per timed run: the milliseconds until the text was in the target, and until
// the paste call returned (the keys sent).
#pragma once
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

namespace paste_bench {

// Accents and typographic marks, as a French dictation has them.
inline const wchar_t kText[] = L"Bonjour, ceci est une dictée « de test » — merci.";
inline const char kTextUtf8[] = "Bonjour, ceci est une dictée « de test » — merci.";

inline double now_ms() {
  static LARGE_INTEGER freq = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return double(t.QuadPart) * 1000.0 / double(freq.QuadPart);
}

// A former clipboard text, so that the paste reads it and keeps it for the restore.
inline void put_former_text(HWND owner) {
  const wchar_t former[] = L"ancien presse-papier";
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, sizeof former);
  if (!mem) return;
  std::memcpy(GlobalLock(mem), former, sizeof former);
  GlobalUnlock(mem);
  for (int i = 0; i < 50 && !OpenClipboard(owner); ++i) Sleep(10);
  EmptyClipboard();
  if (!SetClipboardData(CF_UNICODETEXT, mem)) GlobalFree(mem);
  CloseClipboard();
}

// Waits `ms` handling this thread's messages, as the tray's event loop does between events
// (the clipboard's owner window answers the restore thread's EmptyClipboard).
inline void pump_for(DWORD ms) {
  const double end = now_ms() + ms;
  for (double left = ms; left > 0; left = end - now_ms()) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(left) + 1, QS_ALLINPUT);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }
}

inline LRESULT text_length(HWND edit) {
  DWORD_PTR len = 0;
  if (!SendMessageTimeoutW(edit, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 1000, &len)) return -1;
  return LRESULT(len);
}

inline LRESULT CALLBACK pass_key(int code, WPARAM wp, LPARAM lp) { return CallNextHookEx(nullptr, code, wp, lp); }

inline DWORD WINAPI hook_thread(void*) {
  HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, pass_key, GetModuleHandleW(nullptr), 0);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  if (hook) UnhookWindowsHookEx(hook);
  return 0;
}

// Runs `paste(target)` --warmup times untimed, then --runs times timed.
template <class Paste>
int run(int argc, wchar_t** argv, Paste paste) {
  HWND target = nullptr;
  int runs = 1, warmup = 1, gap_ms = 600, hook = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::wstring a = argv[i];
    const long long v = std::wcstoll(argv[i + 1], nullptr, 10);
    if (a == L"--target") target = reinterpret_cast<HWND>(static_cast<uintptr_t>(v));
    else if (a == L"--runs") runs = int(v);
    else if (a == L"--warmup") warmup = int(v);
    else if (a == L"--gap") gap_ms = int(v);
    else if (a == L"--hook") hook = int(v);
  }
  HWND edit = target ? FindWindowExW(target, nullptr, L"Edit", nullptr) : nullptr;
  if (!edit) return 2;
  HWND owner = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  const LRESULT want = LRESULT(wcslen(kText));
  if (hook) CloseHandle(CreateThread(nullptr, 0, hook_thread, nullptr, 0, nullptr));  // lives until the end
  for (int i = 0; i < warmup + runs; ++i) {
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    put_former_text(owner);
    SetForegroundWindow(target);
    pump_for(DWORD(gap_ms));  // the restore of the run before is over, the target is in front
    const double t0 = now_ms();
    paste(target);
    const double sent = now_ms();
    double t1 = 0;
    for (;;) {
      const LRESULT n = text_length(edit);
      t1 = now_ms();
      if (n == want) break;
      if (t1 - t0 > 5000) return 3;  // the text never came
      Sleep(1);
    }
    if (i >= warmup) std::printf("%.2f %.2f\n", t1 - t0, sent - t0);
    std::fflush(stdout);
  }
  pump_for(DWORD(gap_ms));  // the last restore
  DestroyWindow(owner);
  return 0;
}

}  // namespace paste_bench
