// The pipe-command dispatcher (run by the pipe server's thread) and two small thread bodies of the
// tray instance: the start-up notice and the settings-process runner. The platform parts (clock, sleep, notify, starting a process)
// come in as functions so that the logic runs the same natively and on Windows.
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_event.h"
#include "core/channel.h"
#include "core/notification.h"

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds TOGGLE_DEBOUNCE_MS{400};

// Drops a toggle that comes less than 400 ms after the previous accepted one. The first is
// always accepted: the last-accepted time starts 5 s before the start.
class ToggleDebounce {
 public:
  explicit ToggleDebounce(Clock::time_point start) : last_(start - std::chrono::seconds(5)) {}
  bool accept(Clock::time_point now) {
    if (now - last_ < TOGGLE_DEBOUNCE_MS) return false;
    last_ = now;
    return true;
  }

 private:
  Clock::time_point last_;
};

// The event for one pipe command word, or nothing (unknown word, or a debounced toggle).
std::optional<AppEvent> dispatch_pipe_command(const std::string& command, ToggleDebounce& debounce,
                                              Clock::time_point now);

// The pipe server's handler for the command words it forwards: each becomes its event, posted
// through `sender`, on the server's own thread (a thread that would only wait for the words costs
// an idle tray its stack). The toggle debounce starts when the handler is made. Call it from one
// thread at a time.
std::function<void(const std::string&)> pipe_command_dispatcher(
    EventSender sender, std::function<Clock::time_point()> now = [] { return Clock::now(); });

struct StartupNoticeOps {
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<void(const std::string&, const std::string&, NotificationLevel)> notify;
  std::function<void(AppEvent)> post;
  std::function<void()> start_update_notice;  // starts the update check on a thread of its own
};

// Thread body: after 400 ms asks for the key or greets, then starts the update check.
void run_startup_notice(const std::string& hotkey, bool has_key, bool show_notifications,
                        const StartupNoticeOps& ops);

// The start-up's line on the hotkey listener. Without both hooks there is no global hotkey: say
// so in the log and in a notification shown whatever show_notifications says (the tray, its
// menu and the pipe still work).
void report_hotkey_listener(bool hooks_set, const std::string& hotkey, const std::string& hotkey_mode,
                            const std::function<void(std::string_view level, std::string_view message)>& log,
                            const std::function<void(const std::string&, const std::string&, NotificationLevel)>& notify);

// Thread body: runs the settings child (`run_child` blocks until it ends; its failure is
// ignored), then clears the launch flag and asks the loop to reload.
void run_settings_process(EventSender sender, std::shared_ptr<std::atomic<bool>> launch_pending,
                          const std::function<void()>& run_child);
