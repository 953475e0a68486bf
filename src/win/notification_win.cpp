// Balloon notifications: each one is its own notification-area entry (message-only window and
// id), shown for 5 s on a thread of its own, then removed. Failures are silent.
#include "win/notification_win.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "win/fatal_win.h"
#include "win/unique_win.h"

// The shell reads cbSize to tell which structure layout it was given, so a differing layout stops
// the build.
static_assert(sizeof(NOTIFYICONDATAW) == 976, "NOTIFYICONDATAW of 64-bit Windows Vista and later");

namespace {

NotificationIds g_notification_ids;

// Cuts at N - 1 units to leave room for the NUL: with the 64-unit szInfoTitle, a 70-unit title
// keeps its first 63.
template <size_t N>
void copy_units(WCHAR (&dst)[N], const std::u16string& src) {
  size_t n = std::min(src.size(), N - 1);
  std::copy_n(src.data(), n, reinterpret_cast<char16_t*>(dst));
  dst[n] = 0;
}

}  // namespace

void show_balloon(const BalloonRequest& req) {
  UniqueWindow window(CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      GetModuleHandleW(nullptr), nullptr));
  if (!window) return;
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof(nid);
  nid.hWnd = window.get();
  nid.uID = req.id;
  nid.uFlags = NIF_INFO;
  nid.dwInfoFlags = req.icon_flag;
  copy_units(nid.szInfoTitle, req.title);
  copy_units(nid.szInfo, req.body);
  if (Shell_NotifyIconW(NIM_ADD, &nid)) {
    std::this_thread::sleep_for(std::chrono::seconds(5));
    // The hWnd and uID pair identifies the entry, so the window must still exist and nid stay
    // unchanged here.
    Shell_NotifyIconW(NIM_DELETE, &nid);
  }
}

void notify(const std::string& title, const std::string& body, NotificationLevel level) {
  BalloonRequest req = make_balloon_request(title, body, level, g_notification_ids.take());
  // The thread owns the finished request, so the caller's title and body may be gone before the
  // balloon shows.
  spawn_detached([req = std::move(req)] { show_balloon(req); });
}
