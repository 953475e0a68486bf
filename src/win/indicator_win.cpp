// The floating indicator window. It lives on its own thread while indicator_state is not 0:
// pumps its messages, asks for a repaint, sleeps 80 ms, and closes itself once the state is 0.
#include "win/indicator_win.h"

#include <chrono>
#include <thread>

#include "win/fatal_win.h"
#include "win/utf_win.h"

namespace {

COLORREF colour(const IndicatorColour& c) { return RGB(c.r, c.g, c.b); }

void fill(HDC dc, const RECT& r, COLORREF c) {
  HBRUSH brush = CreateSolidBrush(c);
  if (!brush) return;
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

// Reads the state once, so the colours and the text of one frame agree even if another thread
// changes it meanwhile.
void paint(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  const uint8_t state = indicator_state.load();
  const IndicatorColours col = indicator_colours(state);
  RECT client{};
  GetClientRect(hwnd, &client);
  // Fills the whole client area first; the inner fill then covers all but a margin of
  // INDICATOR_BORDER pixels on each side, which stays visible as the frame.
  fill(dc, client, colour(col.frame));
  RECT inner = client;
  InflateRect(&inner, -INDICATOR_BORDER, -INDICATOR_BORDER);
  fill(dc, inner, colour(col.inner));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, colour(col.text));
  // While transcribing, neither the elapsed time nor the level is read; placeholders are passed
  // instead.
  std::string text = state == INDICATOR_TRANSCRIBING
                         ? indicator_text(state, std::nullopt, 0.0f)
                         : indicator_text(state, indicator_elapsed_secs(IndicatorClock::now()), indicator_level());
  std::wstring w = widen(text);
  DrawTextW(dc, w.c_str(), static_cast<int>(w.size()), &client, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  EndPaint(hwnd, &ps);
}

void start_window_thread() {
  spawn_detached(LIBRARY_STACK_BYTES, [] { run_indicator_window(); });
}

}  // namespace

LRESULT CALLBACK indicator_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    // Posts no quit message: the window's loop ends on indicator_state, not on WM_QUIT.
    case WM_DESTROY: return 0;
    // BeginPaint in paint() validates the window; without that, WM_PAINT would keep coming back
    // and the PeekMessageW loop would never run dry.
    case WM_PAINT: paint(hwnd); return 0;
    default: return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
}

void run_indicator_window() {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = indicator_window_proc;
  wc.hInstance = inst;
  wc.lpszClassName = INDICATOR_CLASS;
  RegisterClassW(&wc);  // already registered by an earlier window: fine

  const IndicatorRect r = indicator_rect(GetSystemMetrics(SM_CXSCREEN));
  // WS_EX_NOACTIVATE keeps a click from taking the focus from the user's application;
  // WS_EX_TOOLWINDOW keeps the window off the taskbar.
  HWND hwnd = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, INDICATOR_CLASS, nullptr,
                              WS_POPUP | WS_VISIBLE, r.left, r.top, r.width, r.height, nullptr, nullptr, inst, nullptr);
  if (!hwnd) return;
  ShowWindow(hwnd, SW_SHOWNOACTIVATE);
  UpdateWindow(hwnd);
  while (indicator_state.load() != INDICATOR_OFF) {
    MSG msg;
    while (PeekMessageW(&msg, hwnd, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    // FALSE skips the background erase, as paint() covers the whole client area anyway. The
    // repaint happens when the next turn pumps messages.
    InvalidateRect(hwnd, nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(INDICATOR_TICK_MS));
  }
  // Must stay on this thread: Windows lets only the creating thread destroy a window.
  DestroyWindow(hwnd);
}

void show_indicator_recording(LevelCell level) {
  // Level and start time are set before the state, so a window that sees the recording state finds
  // them ready.
  set_indicator_level(std::move(level));
  set_indicator_started_at(IndicatorClock::now());
  if (exchange_indicator_state(INDICATOR_RECORDING) == INDICATOR_OFF) start_window_thread();
}

void show_indicator_transcribing() {
  // Coming from recording, the state is not off, so the running window just repaints with the new
  // state.
  if (exchange_indicator_state(INDICATOR_TRANSCRIBING) == INDICATOR_OFF) start_window_thread();
}

// Touches no window; the window's loop notices at its next check, after at most about one tick.
void hide_indicator() { exchange_indicator_state(INDICATOR_OFF); }
