// The smallest paste with the same steps and waits as Parlora's: read the former clipboard text,
// put the dictated text there, wait 80 ms, bring the target to the front, wait 50 ms, Ctrl+V.
// One message-only window, made once, owns the clipboard. No checks, no restore.
#include <windows.h>

#include "paste_probe.h"

namespace {

HWND g_owner;

void reference_paste(HWND target) {
  if (OpenClipboard(g_owner)) {  // the former text, as the restore wants it
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
      std::wstring former(static_cast<const wchar_t*>(GlobalLock(h)));
      GlobalUnlock(h);
    }
    CloseClipboard();
  }
  const size_t bytes = sizeof paste_bench::kText;
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes);
  std::memcpy(GlobalLock(mem), paste_bench::kText, bytes);
  GlobalUnlock(mem);
  OpenClipboard(g_owner);
  EmptyClipboard();
  SetClipboardData(CF_UNICODETEXT, mem);
  CloseClipboard();
  Sleep(80);
  SetForegroundWindow(target);
  Sleep(50);
  INPUT keys[4] = {};
  const WORD vks[4] = {VK_CONTROL, 'V', 'V', VK_CONTROL};
  for (int i = 0; i < 4; ++i) {
    keys[i].type = INPUT_KEYBOARD;
    keys[i].ki.wVk = vks[i];
    keys[i].ki.dwFlags = i >= 2 ? KEYEVENTF_KEYUP : 0;
  }
  SendInput(4, keys, sizeof(INPUT));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  g_owner = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  return paste_bench::run(argc, argv, reference_paste);
}
