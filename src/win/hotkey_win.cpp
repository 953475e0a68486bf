// Hotkey listener thread. Windows drops a low-level hook whose procedure answers slowly, so
// the procedure does no I/O: it runs the matcher, posts, queues any log line and passes the
// event on.
#include "win/hotkey_win.h"

#include <windows.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "core/channel.h"
#include "core/idle_worker.h"
#include "core/log.h"
#include "win/fatal_win.h"
#include "win/unique_win.h"

namespace {

struct ListenerContext {
  EventSender sender;
  HotkeyMatcher matcher;
  IdleWorker<std::string>& log_lines;
};
// Low-level hook procedures run on the thread that set the hooks, so each listener thread
// finds its own matcher here and no other thread ever touches it.
thread_local ListenerContext* t_listener = nullptr;

// Writes the hook's log lines off the hook thread, on a thread that lives only a few seconds
// past the last line: the lines come with hotkey actions, and an idle tray keeps no thread for
// them. Never destroyed: at exit its thread may already be gone.
IdleWorker<std::string>& hook_log_writer() {
  static auto* writer = new IdleWorker<std::string>([](std::string line) { log_info(line); },
                                                     std::chrono::seconds(5), [](std::function<void()> body) {
                                                       start_detached(SMALL_STACK_BYTES, std::move(body));
                                                     });
  return *writer;
}

void handle(const HotkeyEvent& e) {
  ListenerContext* ctx = t_listener;
  if (!ctx) return;
  HotkeyOutcome out = on_hotkey_event(ctx->matcher, e, HotkeyClock::now());
  if (!out.log_line.empty()) ctx->log_lines.push(std::move(out.log_line));
  if (out.post) post_event(ctx->sender, AppEvent::of(*out.post));
}

LRESULT CALLBACK keyboard_proc(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HC_ACTION) {
    const auto* k = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
    HotkeyEvent e;
    e.vk = k->vkCode;
    switch (wparam) {
      case WM_KEYDOWN: case WM_SYSKEYDOWN: e.kind = HotkeyEvent::Kind::Press; handle(e); break;
      case WM_KEYUP: case WM_SYSKEYUP: e.kind = HotkeyEvent::Kind::Release; handle(e); break;
      default: break;
    }
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

LRESULT CALLBACK mouse_proc(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HC_ACTION) handle(HotkeyEvent{HotkeyEvent::Kind::Mouse, 0});
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

}  // namespace

void post_hotkey_trigger(const EventSender& sender, const SharedHotkey& hotkey) {
  post_event(sender, AppEvent::of(hotkey_trigger_kind(hotkey)));
}

bool run_hotkey_listener(EventSender sender, std::shared_ptr<SharedHotkey> hotkey,
                         std::shared_ptr<std::atomic<bool>> is_recording, std::function<void(bool)> installed) {
  ListenerContext ctx{std::move(sender),
                      make_hotkey_matcher(std::move(hotkey), std::move(is_recording), HotkeyClock::now()),
                      hook_log_writer()};
  t_listener = &ctx;

  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // this thread's queue, before the hooks
  UniqueHook keyboard(SetWindowsHookExW(WH_KEYBOARD_LL, keyboard_proc, nullptr, 0));
  UniqueHook mouse(keyboard ? SetWindowsHookExW(WH_MOUSE_LL, mouse_proc, nullptr, 0) : nullptr);
  const bool ok = keyboard && mouse;
  if (installed) installed(ok);
  if (ok) {
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  keyboard.reset();
  mouse.reset();
  t_listener = nullptr;
  return ok;
}

bool start_hotkey_listener(const EventSender& sender, std::shared_ptr<SharedHotkey> hotkey,
                           std::shared_ptr<std::atomic<bool>> is_recording) {
  auto result = std::make_shared<std::promise<bool>>();
  std::future<bool> hooks_set = result->get_future();
  spawn_detached([sender, hotkey = std::move(hotkey), is_recording = std::move(is_recording), result]() mutable {
    run_hotkey_listener(std::move(sender), std::move(hotkey), std::move(is_recording),
                        [result](bool ok) { result->set_value(ok); });
  });
  return hooks_set.get();
}
