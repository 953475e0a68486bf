// Test tool: plays one sound cue on the default output device and waits for it to end.
// Argument: the cue kind text ("start", "stop", "cancel"; anything else plays "stop").
#include <windows.h>

#include <chrono>
#include <cstdio>

#include "win/notification_win.h"
#include "win/utf_win.h"

int wmain(int argc, wchar_t** argv) {
  const std::string kind = argc > 1 ? narrow(argv[1]) : "start";
  const auto t0 = std::chrono::steady_clock::now();
  run_sound_cue(sound_kind_from_text(kind));
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::printf("played %s in %.0f ms\n", kind.c_str(), ms);
  return 0;
}
