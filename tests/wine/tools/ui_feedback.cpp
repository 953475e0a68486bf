// Test tool for the feedback a user sees and hears, run by the scenarios (which hold the desktop
// and the speakers, so nothing else shows windows or plays sound meanwhile):
//   ui_feedback cue <kind>                          plays one cue, then "played <kind> in <ms> ms"
//   ui_feedback balloon <level> <title> <body>      "notify returned in <ms> ms", then shows one
//                                                   balloon itself: "balloon shown for <ms> ms"
//   ui_feedback indicator <command file>            drives the floating indicator; commands, one a
//     line, each answered by DONE: record <level>, level <value>, transcribing, off, info
//     (info prints "WINDOW <l> <t> <r> <b> <exstyle> <style> <title length>" or "WINDOW none")
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "command_file.h"
#include "core/indicator.h"
#include "win/indicator_win.h"
#include "win/notification_win.h"
#include "win/utf_win.h"

namespace {

using Clock = std::chrono::steady_clock;

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

long long ms_since(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

HWND own_indicator() {
  for (HWND w = nullptr; (w = FindWindowExW(nullptr, w, INDICATOR_CLASS, nullptr)) != nullptr;) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid == GetCurrentProcessId()) return w;
  }
  return nullptr;
}

void indicator_command(const std::string& line, LevelCell& level) {
  if (line.rfind("record ", 0) == 0) {
    level = std::make_shared<std::atomic<float>>(std::stof(line.substr(7)));
    show_indicator_recording(level);
  } else if (line.rfind("level ", 0) == 0 && level) {
    level->store(std::stof(line.substr(6)));
  } else if (line == "transcribing") {
    show_indicator_transcribing();
  } else if (line == "off") {
    hide_indicator();
  } else if (line == "info") {
    HWND w = own_indicator();
    if (!w) {
      say("WINDOW none");
    } else {
      RECT r{};
      GetWindowRect(w, &r);
      char buf[160];
      std::snprintf(buf, sizeof buf, "WINDOW %ld %ld %ld %ld %08lx %08lx %d", r.left, r.top, r.right, r.bottom,
                    static_cast<unsigned long>(GetWindowLongPtrW(w, GWL_EXSTYLE)),
                    static_cast<unsigned long>(GetWindowLongPtrW(w, GWL_STYLE)), GetWindowTextLengthW(w));
      say(buf);
    }
  }
  say("DONE");
}

int run_indicator(const std::wstring& command_file) {
  LevelCell level;
  say("READY");
  follow_command_file(command_file, 20, [&](const std::string& line) {
    if (line == "quit") return false;
    indicator_command(line, level);
    return true;
  });
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::string mode = argc > 1 ? narrow(argv[1]) : "";
  if (mode == "cue" && argc > 2) {
    const std::string kind = narrow(argv[2]);
    const auto t0 = Clock::now();
    run_sound_cue(sound_kind_from_text(kind));
    say("played " + kind + " in " + std::to_string(ms_since(t0)) + " ms");
    return 0;
  }
  if (mode == "balloon" && argc > 4) {
    const NotificationLevel level = notification_level_from_text(narrow(argv[2]));
    const std::string title = narrow(argv[3]), body = narrow(argv[4]);
    auto t0 = Clock::now();
    notify(title, body, level);
    say("notify returned in " + std::to_string(ms_since(t0)) + " ms");
    t0 = Clock::now();
    show_balloon(make_balloon_request(title, body, level, 9000));
    say("balloon shown for " + std::to_string(ms_since(t0)) + " ms");
    return 0;
  }
  if (mode == "indicator" && argc > 2) return run_indicator(argv[2]);
  std::fprintf(stderr, "usage: ui_feedback cue <kind> | balloon <level> <title> <body> | indicator <file>\n");
  return 2;
}
