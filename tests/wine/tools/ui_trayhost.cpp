// Test tool: builds the real tray icon and menu with a message loop of its own and prints what
// happens, one line each, so that scenarios can drive it with the mouse:
//   READY                         the icon is in the tray
//   EVENT <kind> [<tab>]          an AppEvent posted by the tray window
//   MENU <pos> <l> <t> <r> <b> <grayed 0/1> <text>   each menu position while the menu is open
//   MENU_END                      after the last position; MENU_CLOSED when it is gone again
// Arguments: <icons folder> [hotkey] [command file]. The command file is read as it grows,
// one command a line (each answered by DONE):
//   look idle|recording|transcribing|retrying     retry on|off     quit
//   forget      removes the icon from the tray, as a restarted taskbar would have lost it
//   taskbar     sends the tray window the "TaskbarCreated" broadcast
//   shell contextmenu|keyselect [X Y] [twice]   posts the icon's callback message as the shell
//               does for the menu key and for Enter/Space on the focused icon (twice: two
//               posts back to back, as Enter gives); X Y is the anchor point
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <iterator>
#include <string>
#include <thread>

#include "command_file.h"
#include "core/app_event.h"
#include "win/tray_win.h"
#include "win/utf_win.h"

namespace {

constexpr UINT CMD_MESSAGE = WM_APP + 5;
enum Command : WPARAM { LookIdle, LookRecording, LookTranscribing, LookRetrying, RetryOn, RetryOff, Forget, Taskbar,
                        Shell };

const char* kind_name(AppEventKind k) {
  static const char* names[] = {"Toggle", "Start",  "Stop",   "Cancel",         "Retry",  "OpenSettings",
                                "CopyLast", "About", "Quit", "TranscriptionDone", "Reload", "AnotherInstance"};
  return names[static_cast<int>(k)];
}

struct ShellPost {
  UINT code;
  WPARAM anchor;
  int times;
};

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::vector<uint8_t> read_file(const std::wstring& path) {
  std::ifstream f(path.c_str(), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void watch_menu(HMENU menu) {
  bool shown = false;
  for (;;) {
    HWND popup = FindWindowW(L"#32768", nullptr);
    bool visible = popup && IsWindowVisible(popup);
    if (visible && !shown) {
      Sleep(150);  // let it finish laying out
      int n = GetMenuItemCount(menu);
      for (int i = 0; i < n; ++i) {
        RECT r{};
        if (!GetMenuItemRect(nullptr, menu, static_cast<UINT>(i), &r)) continue;
        wchar_t text[128] = L"";
        GetMenuStringW(menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
        const bool grayed = (GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_GRAYED) != 0;
        say("MENU " + std::to_string(i) + " " + std::to_string(r.left) + " " + std::to_string(r.top) + " " +
            std::to_string(r.right) + " " + std::to_string(r.bottom) + " " + (grayed ? "1" : "0") + " " +
            narrow(text));
      }
      say("MENU_END");
    }
    if (!visible && shown) say("MENU_CLOSED");
    shown = visible;
    Sleep(50);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ui_trayhost <icons folder> [hotkey]\n");
    return 2;
  }
  const std::wstring folder = argv[1];
  const std::string hotkey = argc > 2 ? narrow(argv[2]) : "<ctrl>+<alt>+<space>";

  MSG peek;
  PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists before any post
  const DWORD main_thread = GetCurrentThreadId();

  std::array<std::vector<uint8_t>, MENU_ICON_COUNT> pngs;
  for (size_t i = 0; i < MENU_ICON_COUNT; ++i)
    pngs[i] = read_file(folder + L"\\" + widen(menu_icon_file(static_cast<MenuIcon>(i))));

  auto [tx, rx] = make_channel<AppEvent>();
  EventSender sender{tx, main_thread};
  Tray& tray = build_tray(hotkey, pngs);

  start_tray_events(sender, tray_menu_ids(tray));
  std::thread([rx = std::move(rx)]() mutable {
    while (std::optional<AppEvent> e = rx.recv()) {
      say(std::string("EVENT ") + kind_name(e->kind) + (e->tab.empty() ? "" : " " + e->tab));
      if (e->kind == AppEventKind::Quit) ExitProcess(0);
    }
  }).detach();
  std::thread([menu = tray_menu(tray)] { watch_menu(menu); }).detach();
  const std::wstring command_file = argc > 3 ? argv[3] : L"";
  if (!command_file.empty()) std::thread([main_thread, command_file] {
    follow_command_file(command_file, 50, [&](const std::string& line) {
      if (line == "quit") ExitProcess(0);
      if (line.rfind("shell ", 0) == 0) {
        std::istringstream words(line.substr(6));
        std::string event, more;
        int x = 0, y = 0;
        words >> event;
        if (words >> x >> y) words >> more;
        const UINT code = event == "contextmenu" ? WM_CONTEXTMENU : event == "keyselect" ? NIN_KEYSELECT : 0;
        if (code == 0) return true;
        auto* shell = new ShellPost{code, MAKEWPARAM(x, y), more == "twice" ? 2 : 1};
        PostThreadMessageW(main_thread, CMD_MESSAGE, Shell, reinterpret_cast<LPARAM>(shell));
        return true;
      }
      WPARAM cmd = line == "look idle"           ? LookIdle
                   : line == "look recording"    ? LookRecording
                   : line == "look transcribing" ? LookTranscribing
                   : line == "look retrying"     ? LookRetrying
                   : line == "retry on"          ? RetryOn
                   : line == "retry off"         ? RetryOff
                   : line == "forget"            ? Forget
                   : line == "taskbar"           ? Taskbar
                                                 : WPARAM(-1);
      if (cmd != WPARAM(-1)) PostThreadMessageW(main_thread, CMD_MESSAGE, cmd, 0);
      return true;
    });
  }).detach();

  say("READY");
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.hwnd == nullptr && msg.message == CMD_MESSAGE) {
      switch (msg.wParam) {
        case LookIdle: set_tray_idle(tray, hotkey); break;
        case LookRecording: tray_apply_look(tray, tray_look_recording()); break;
        case LookTranscribing: tray_apply_look(tray, tray_look_transcribing()); break;
        case LookRetrying: tray_apply_look(tray, tray_look_retrying()); break;
        case RetryOn: tray_set_retry_enabled(tray, true); break;
        case RetryOff: tray_set_retry_enabled(tray, false); break;
        case Forget: {
          NOTIFYICONDATAW nid{};
          nid.cbSize = sizeof(nid);
          nid.hWnd = tray_window(tray);
          nid.uID = 1;
          Shell_NotifyIconW(NIM_DELETE, &nid);
          break;
        }
        case Taskbar: SendMessageW(tray_window(tray), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0); break;
        case Shell: {
          std::unique_ptr<ShellPost> shell(reinterpret_cast<ShellPost*>(msg.lParam));
          for (int i = 0; i < shell->times; ++i)
            PostMessageW(tray_window(tray), TRAY_CALLBACK_MESSAGE, shell->anchor, MAKELPARAM(shell->code, 1));
          break;
        }
      }
      say("DONE");
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
