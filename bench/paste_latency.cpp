// Parlora's paste (paste_text, as the event loop calls it after a transcription: a target
// window and the clipboard restore on), timed until the text is in Notepad. bench/paste_latency.py
// runs it side by side with paste_reference.cpp.
#include <windows.h>

#include <string>

#include "paste_probe.h"
#include "win/paste_win.h"

int wmain(int argc, wchar_t** argv) {
  return paste_bench::run(argc, argv, [](HWND target) {
    paste_text(paste_bench::kTextUtf8, std::to_string(reinterpret_cast<uintptr_t>(target)), true);
  });
}
