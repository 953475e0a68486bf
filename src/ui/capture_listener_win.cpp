// Capture listener thread of the settings window. Windows drops a low-level hook that answers
// slowly, so the procedures only translate the event, run the callback and pass it on.
#include "ui/capture_listener_win.h"

#include <windows.h>

#include <mutex>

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

// The process's one listener, as the closing window finds it. Under Wine a process that ends
// with low-level hooks still set takes the other processes' hooks (the tray's hotkey) with it,
// so the window ends the listener, hooks removed, before the process exits.
struct Running {
  std::mutex lock;
  bool stopping = false;   // no listener may set hooks any more
  DWORD thread_id = 0;     // the listener's, while its message loop may run
  HANDLE ended = nullptr;  // set once its hooks are removed
};

Running& running() {
  static Running r;
  return r;
}

}  // namespace

void stop_capture_listener(unsigned timeout_ms) {
  Running& r = running();
  DWORD id = 0;
  HANDLE ended = nullptr;
  {
    std::lock_guard<std::mutex> hold(r.lock);
    r.stopping = true;
    id = r.thread_id;
    ended = r.ended;
    r.thread_id = 0;
    r.ended = nullptr;
  }
  if (id == 0) return;  // none started, or it ended already
  PostThreadMessageW(id, WM_QUIT, 0, 0);
  // A listener that does not answer in time keeps its event (it sets it later): not closed.
  if (WaitForSingleObject(ended, timeout_ms) == WAIT_OBJECT_0) CloseHandle(ended);
}

void run_capture_listener(Sender<std::string> tx, std::shared_ptr<std::atomic<bool>> armed,
                          std::function<void()> wake) {
  CaptureListenerState state;
  state.tx = std::move(tx);
  state.capture_armed = std::move(armed);
  state.wake = std::move(wake);
  t_state = &state;

  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // this thread's queue: WM_QUIT can reach it
  Running& r = running();
  // Owned by `r` while registered; whoever takes it out of `r` closes it.
  const HANDLE ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  bool registered = false;
  {
    std::lock_guard<std::mutex> hold(r.lock);
    if (ended && !r.stopping) {  // else the window closed before this thread ran: no hooks
      r.thread_id = GetCurrentThreadId();
      r.ended = ended;
      registered = true;
    }
  }
  if (registered) {
    UniqueHook keyboard(SetWindowsHookExW(WH_KEYBOARD_LL, capture_keyboard_proc, nullptr, 0));
    UniqueHook mouse(keyboard ? SetWindowsHookExW(WH_MOUSE_LL, capture_mouse_proc, nullptr, 0) : nullptr);
    if (keyboard && mouse) {
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
  }  // hooks removed
  t_state = nullptr;
  bool taken = false;
  {
    std::lock_guard<std::mutex> hold(r.lock);
    if (registered && r.ended == ended) {  // ended on its own (a hook failed): nobody waits
      r.thread_id = 0;
      r.ended = nullptr;
    } else {
      taken = registered;
    }
  }
  if (taken)
    SetEvent(ended);  // the stopper waits on it and closes it
  else if (ended)
    CloseHandle(ended);
}
