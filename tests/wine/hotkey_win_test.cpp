// The listener thread in this process: its hooks are set, synthetic keys reach the matcher,
// the event is posted and the log line is written from another thread than the hook's.
#include "win/hotkey_win.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"

namespace {

// Injects one press or release and returns without waiting for the listener, so the test has to
// poll for the effects.
void send_key(WORD vk, bool up) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &in, sizeof in);
}

TEST(HotkeyListener, SyntheticHotkeyPostsToggleAndLogsElsewhere) {
  // The log backend runs on another thread while the test reads the lines, so both sides take this
  // mutex. Each line is kept with the id of the thread that wrote it.
  std::mutex m;
  std::vector<std::pair<std::string, DWORD>> lines;
  LogBackend previous = set_log_backend([&](std::string_view level, std::string_view message) {
    std::lock_guard<std::mutex> g(m);
    lines.emplace_back(std::string(level) + " " + std::string(message), GetCurrentThreadId());
  });

  auto [tx, rx] = make_channel<AppEvent>();
  // Shared with the listener, so replacing its content later changes the hotkey without a restart.
  auto hotkey = std::make_shared<SharedHotkey>(parse_hotkey("ctrl+f9", "toggle"));
  auto recording = std::make_shared<std::atomic<bool>>(false);
  ASSERT_TRUE(start_hotkey_listener(EventSender{tx, GetCurrentThreadId()}, hotkey, recording));

  // Ctrl goes down first so that it is held when F9 arrives, and both are released so that no key
  // stays down for the next round.
  send_key(VK_LCONTROL, false);
  send_key(VK_F9, false);
  send_key(VK_F9, true);
  send_key(VK_LCONTROL, true);

  std::optional<AppEvent> e;
  // Polls for up to 100 x 20 ms, about two seconds, and stops at the first event.
  for (int i = 0; i < 100 && !(e = rx.try_recv()); ++i) Sleep(20);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->kind, AppEventKind::Toggle);

  // Reload: the same listener now answers push-to-talk.
  hotkey->replace(parse_hotkey("ctrl+f9", "hold"));
  // The same four strokes now give two events, a start on the press and a stop on the release,
  // instead of one toggle.
  send_key(VK_LCONTROL, false);
  send_key(VK_F9, false);
  send_key(VK_F9, true);
  send_key(VK_LCONTROL, true);
  std::vector<AppEventKind> kinds;
  for (int i = 0; i < 100 && kinds.size() < 2; ++i) {
    while (auto next = rx.try_recv()) kinds.push_back(next->kind);
    Sleep(20);
  }
  EXPECT_EQ(kinds, (std::vector<AppEventKind>{AppEventKind::Start, AppEventKind::Stop}));

  // The events can arrive before their log lines, which another thread writes, so the lines get
  // their own wait.
  for (int i = 0; i < 100; ++i) {
    {
      std::lock_guard<std::mutex> g(m);
      if (lines.size() >= 3) break;
    }
    Sleep(20);
  }
  // The backend refers to local variables of this test, so the previous one goes back before they
  // disappear.
  set_log_backend(previous);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0].first, "INFO [hotkey] Raccourci toggle déclenché : ctrl+f9");
  EXPECT_EQ(lines[1].first, "INFO [hotkey] Push-to-talk pressé : ctrl+f9");
  EXPECT_EQ(lines[2].first, "INFO [hotkey] Push-to-talk relâché : fin de dictée");
  EXPECT_NE(lines[0].second, GetCurrentThreadId());
}

}  // namespace
