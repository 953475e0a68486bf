// Capture listener thread of the settings window. Windows drops a low-level hook that answers
// slowly, so the procedures only translate the event, run the callback and pass it on.
#include "ui/capture_listener_win.h"

#include <windows.h>

#include "ui/hotkey_capture.h"
#include "win/unique_win.h"

namespace {

// Low-level hook procedures run on the thread that set the hooks: this thread's state.
thread_local CaptureListenerState* t_state = nullptr;

LRESULT CALLBACK capture_keyboard_proc(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HC_ACTION && t_state) {
    const auto* k = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
    switch (wparam) {
      case WM_KEYDOWN: case WM_SYSKEYDOWN:
        on_capture_key_event(*t_state, HotkeyEvent{HotkeyEvent::Kind::Press, static_cast<uint32_t>(k->vkCode)});
        break;
      case WM_KEYUP: case WM_SYSKEYUP:
        on_capture_key_event(*t_state, HotkeyEvent{HotkeyEvent::Kind::Release, static_cast<uint32_t>(k->vkCode)});
        break;
      default: break;
    }
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

LRESULT CALLBACK capture_mouse_proc(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HC_ACTION && t_state) on_capture_key_event(*t_state, HotkeyEvent{HotkeyEvent::Kind::Mouse, 0});
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

}  // namespace

void run_capture_listener(Sender<std::string> tx, std::shared_ptr<std::atomic<bool>> armed,
                          std::function<void()> wake) {
  CaptureListenerState state;
  state.tx = std::move(tx);
  state.capture_armed = std::move(armed);
  state.wake = std::move(wake);
  t_state = &state;

  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // this thread's queue, before the hooks
  UniqueHook keyboard(SetWindowsHookExW(WH_KEYBOARD_LL, capture_keyboard_proc, nullptr, 0));
  UniqueHook mouse(keyboard ? SetWindowsHookExW(WH_MOUSE_LL, capture_mouse_proc, nullptr, 0) : nullptr);
  if (keyboard && mouse) {
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  mouse.reset();
  keyboard.reset();
  t_state = nullptr;
}
