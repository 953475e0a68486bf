// Stand-in for the settings window: a plain top-level window with the settings window's title,
// so that the modes that look for it by title (and the tray instance's OpenSettings) behave as
// they will with the real one. It names the tab it was asked for.
#include <windows.h>

#include <optional>
#include <string>

#include "win/app_win.h"
#include "win/utf_win.h"

namespace {
LRESULT CALLBACK placeholder_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}
}  // namespace

void run_settings_window(const std::optional<std::string>& tab) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = placeholder_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"ParloraSettingsPlaceholder";
  RegisterClassExW(&wc);
  HWND w = CreateWindowExW(0, wc.lpszClassName, SETTINGS_WINDOW_TITLE, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                           CW_USEDEFAULT, 980, 720, nullptr, nullptr, wc.hInstance, nullptr);
  if (!w) return;
  const std::wstring label = L"Onglet : " + widen(tab.value_or("general"));
  CreateWindowExW(0, L"STATIC", label.c_str(), WS_CHILD | WS_VISIBLE, 20, 20, 400, 24, w, nullptr, wc.hInstance,
                  nullptr);
  ShowWindow(w, SW_SHOWNORMAL);
  UpdateWindow(w);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}
