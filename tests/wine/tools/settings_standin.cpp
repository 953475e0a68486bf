// settings_standin [tab]: the plain Win32 window that stood in for the settings window before it
// was built (same title and size, a label naming the tab), kept as the yardstick of the settings
// window's first paint. With PARLORA_FRAME_LOG set it appends one JSON line at its first paint,
// with the same time fields as the settings window's frame log.
#include <windows.h>

#include <cstdio>
#include <string>

#include "win/app_win.h"
#include "win/utf_win.h"

namespace {

int64_t filetime_ms(const FILETIME& f) {
  const uint64_t t = (uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime;
  return int64_t(t / 10000) - 11644473600000LL;
}

bool g_painted = false;

void log_first_paint() {
  auto path = env_utf8(L"PARLORA_FRAME_LOG");
  if (!path || path->empty()) return;
  FILETIME now{}, created{}, exited{}, kernel{}, user{};
  GetSystemTimePreciseAsFileTime(&now);
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  if (std::FILE* f = _wfopen(widen(*path).c_str(), L"ab")) {
    std::fprintf(f, "{\"frame\":1,\"unix_ms\":%lld,\"since_start_ms\":%lld}\n", static_cast<long long>(filetime_ms(now)),
                 static_cast<long long>(filetime_ms(now) - filetime_ms(created)));
    std::fclose(f);
  }
}

LRESULT CALLBACK standin_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) {
    LRESULT r = DefWindowProcW(hwnd, msg, wp, lp);
    if (!g_painted) {
      g_painted = true;
      GdiFlush();
      log_first_paint();
    }
    return r;
  }
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring tab = argc > 1 ? argv[1] : L"general";
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = standin_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"ParloraSettingsStandIn";
  RegisterClassExW(&wc);
  HWND w = CreateWindowExW(0, wc.lpszClassName, SETTINGS_WINDOW_TITLE, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                           CW_USEDEFAULT, 980, 720, nullptr, nullptr, wc.hInstance, nullptr);
  if (!w) return 1;
  const std::wstring label = L"Onglet : " + tab;
  CreateWindowExW(0, L"STATIC", label.c_str(), WS_CHILD | WS_VISIBLE, 20, 20, 400, 24, w, nullptr, wc.hInstance,
                  nullptr);
  ShowWindow(w, SW_SHOWNORMAL);
  UpdateWindow(w);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
