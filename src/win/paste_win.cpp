// Clipboard access and the synthetic Ctrl+V. The restore runs on a short-lived thread of its own.
#include "win/paste_win.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/paste.h"
#include "win/fatal_win.h"
#include "win/unique_win.h"
#include "win/utf_win.h"

namespace {

// The clipboard's owner for this thread: a message-only window, made on first use and kept for
// the thread's life (making and destroying one for every access cost a few milliseconds of the
// paste under Wine). EmptyClipboard gives the clipboard this owner, so that SetClipboardData is
// accepted.
HWND clipboard_owner() {
  thread_local UniqueWindow owner;
  if (!owner) owner.reset(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr));
  return owner.get();
}

// Waits up to `ms` while answering what other threads send to this thread's windows: the
// program holding the clipboard may itself be waiting in EmptyClipboard for our owner window
// to answer WM_DESTROYCLIPBOARD, and would never let go while we only slept.
void wait_answering_sent_messages(DWORD ms) {
  if (MsgWaitForMultipleObjects(0, nullptr, FALSE, ms, QS_SENDMESSAGE) == WAIT_OBJECT_0) {
    MSG m;
    PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);  // handles the sent messages
  }
}

// Another program may hold the clipboard for a moment: try again for about half a second.
class ClipboardSession {
 public:
  ClipboardSession() {
    HWND owner = clipboard_owner();
    const ULONGLONG deadline = GetTickCount64() + 500;
    for (;;) {
      if (OpenClipboard(owner)) {
        open_ = true;
        return;
      }
      const ULONGLONG now = GetTickCount64();
      if (now >= deadline) return;
      wait_answering_sent_messages(static_cast<DWORD>(std::min<ULONGLONG>(20, deadline - now)));
    }
  }
  ~ClipboardSession() {
    if (open_) CloseClipboard();
  }
  ClipboardSession(const ClipboardSession&) = delete;
  ClipboardSession& operator=(const ClipboardSession&) = delete;
  bool open() const { return open_; }

 private:
  bool open_ = false;
};

struct GlobalFreeCall {
  void operator()(HGLOBAL h) const noexcept { GlobalFree(h); }
};

}  // namespace

bool set_clipboard_text(const std::string& text) {
  if (text.empty()) return false;
  const std::wstring wide = widen(text);
  const size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  std::unique_ptr<void, GlobalFreeCall> memory(GlobalAlloc(GMEM_MOVEABLE, bytes));
  if (!memory) return false;
  void* p = GlobalLock(memory.get());
  if (!p) return false;
  std::memcpy(p, wide.c_str(), bytes);
  GlobalUnlock(memory.get());

  ClipboardSession session;
  if (!session.open()) return false;
  EmptyClipboard();  // a failure here is not fatal to the write
  if (!SetClipboardData(CF_UNICODETEXT, memory.get())) return false;
  memory.release();  // the clipboard owns it now
  return true;
}

std::optional<std::string> get_clipboard_text() {
  if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return std::nullopt;
  ClipboardSession session;
  if (!session.open()) return std::nullopt;
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  if (!data) return std::nullopt;
  const auto* p = static_cast<const wchar_t*>(GlobalLock(data));
  if (!p) return std::nullopt;
  // The block may be larger than the text; stop at the terminating NUL or the block's end.
  const size_t units = GlobalSize(data) / sizeof(wchar_t);
  size_t n = 0;
  while (n < units && p[n] != L'\0') ++n;
  std::string text = narrow(std::wstring_view(p, n));
  GlobalUnlock(data);
  return text;
}

std::optional<ForegroundWindowFacts> foreground_window_facts() {
  HWND w = GetForegroundWindow();
  if (!w) return std::nullopt;
  ForegroundWindowFacts facts;
  facts.handle = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(w));
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  facts.process_id = pid;
  wchar_t cls[256] = {};
  int n = GetClassNameW(w, cls, 256);
  if (n > 0) facts.class_name = narrow(std::wstring_view(cls, static_cast<size_t>(n)));
  return facts;
}

PasteOps system_paste_ops() {
  PasteOps ops;
  ops.get_clipboard_text = [] { return get_clipboard_text(); };
  ops.set_clipboard_text = [](const std::string& t) { return set_clipboard_text(t); };
  ops.sleep_ms = [](int ms) { Sleep(static_cast<DWORD>(ms)); };
  ops.set_foreground = [](uint64_t handle) { SetForegroundWindow(reinterpret_cast<HWND>(static_cast<uintptr_t>(handle))); };
  ops.window_in_front = [] { return foreground_window_facts(); };
  ops.send_ctrl_v = [] {
    INPUT keys[4] = {};
    const WORD vks[4] = {VK_CONTROL, 'V', 'V', VK_CONTROL};
    const DWORD flags[4] = {0, 0, KEYEVENTF_KEYUP, KEYEVENTF_KEYUP};
    for (int i = 0; i < 4; ++i) {
      keys[i].type = INPUT_KEYBOARD;
      keys[i].ki.wVk = vks[i];
      keys[i].ki.dwFlags = flags[i];
    }
    return SendInput(4, keys, sizeof(INPUT)) == 4;
  };
  ops.start_restore = [](std::string dictated, std::string former) {
    spawn_detached([dictated = std::move(dictated), former = std::move(former)]() mutable {
      restore_clipboard_later(std::move(dictated), std::move(former));
    });
  };
  ops.own_process_id = GetCurrentProcessId();
  return ops;
}

PasteResult paste_text(const std::string& text, const std::optional<std::string>& target_window,
                       bool restore_clipboard) {
  return run_paste(text, target_window, restore_clipboard, system_paste_ops());
}

void restore_clipboard_later(std::string dictated, std::string former) {
  std::this_thread::sleep_for(std::chrono::milliseconds(CLIPBOARD_RESTORE_DELAY_MS));
  if (clipboard_restore_wanted(get_clipboard_text(), dictated)) set_clipboard_text(former);
}
