#include "core/app_event.h"

#include <atomic>

namespace {
std::atomic<WakeHook> g_wake{nullptr};
}

void set_wake_hook(WakeHook hook) { g_wake.store(hook); }

void post_event(const EventSender& sender, AppEvent event) {
  sender.tx.send(std::move(event));  // a receiver that is gone drops the event
  if (WakeHook w = g_wake.load()) w(sender.main_thread_id);
}
