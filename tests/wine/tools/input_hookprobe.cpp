// input_hookprobe HOTKEY MODE [--recording] [--raw]
// Runs the hotkey listener with that hotkey and prints, one line each and flushed at once:
// "hooks ok" or "hooks failed" (exit 3), then the name of every event the listener posts
// ("Toggle", "Start", "Stop", "Cancel"). --recording sets the shared recording flag (for
// Escape); --raw also prints every key event the hook sees ("down VK" / "up VK"). Log lines
// come out as "log THREAD LEVEL MESSAGE", and the hook's thread as "hook-thread THREAD", so a
// scenario can tell that the hook thread never writes the log itself.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "core/app_event.h"
#include "core/hotkey.h"
#include "core/log.h"
#include "win/hotkey_win.h"
#include "win/unique_win.h"
#include "win/utf_win.h"

namespace {

void print_line(const std::string& s) {
  std::fputs((s + "\n").c_str(), stdout);
  std::fflush(stdout);
}

const char* kind_name(AppEventKind k) {
  switch (k) {
    case AppEventKind::Toggle: return "Toggle";
    case AppEventKind::Start: return "Start";
    case AppEventKind::Stop: return "Stop";
    case AppEventKind::Cancel: return "Cancel";
    default: return "Other";
  }
}

LRESULT CALLBACK raw_proc(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HC_ACTION) {
    const auto* k = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
    bool down = wparam == WM_KEYDOWN || wparam == WM_SYSKEYDOWN;
    print_line(std::string(down ? "down " : "up ") + std::to_string(k->vkCode));
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fputs("usage: input_hookprobe HOTKEY MODE [--recording] [--raw]\n", stderr);
    return 2;
  }
  auto recording = std::make_shared<std::atomic<bool>>(false);
  bool raw = false;
  for (int i = 3; i < argc; ++i) {
    if (std::wstring(argv[i]) == L"--recording") recording->store(true);
    if (std::wstring(argv[i]) == L"--raw") raw = true;
  }
  auto hotkey = std::make_shared<SharedHotkey>(parse_hotkey(narrow(argv[1]), narrow(argv[2])));

  set_log_backend([](std::string_view level, std::string_view message) {
    print_line("log " + std::to_string(GetCurrentThreadId()) + " " + std::string(level) + " " + std::string(message));
  });

  auto [tx, rx] = make_channel<AppEvent>();
  EventSender sender{tx, GetCurrentThreadId()};
  std::thread printer([rx = std::move(rx)]() mutable {
    while (auto e = rx.recv()) print_line(kind_name(e->kind));
  });
  printer.detach();

  if (raw) {
    std::thread([] {
      MSG msg;
      UniqueHook hook(SetWindowsHookExW(WH_KEYBOARD_LL, raw_proc, nullptr, 0));
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    }).detach();
  }

  const bool ok = run_hotkey_listener(sender, hotkey, recording, [](bool set) {
    print_line(set ? "hooks ok" : "hooks failed");
    print_line("hook-thread " + std::to_string(GetCurrentThreadId()));
  });
  return ok ? 0 : 3;
}
