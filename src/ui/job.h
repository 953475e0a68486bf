// One background job of the settings window (model list, device list, connection test, update
// check): started on the UI thread, run on a thread of its own that nobody joins, answering once.
//
// The one lifetime rule: the body owns everything it uses, by value (copies of the texts and of
// the std::functions it calls), and the thread holds only the body, its Sender and a copy of the
// wake. Nothing of the window or of SettingsSystem is reached from the thread, so either may go
// while a job runs; a result that comes after the window closed, or after the job was started
// again, goes into a closed channel and is dropped.
#pragma once
#include <optional>
#include <utility>

#include "core/channel.h"
#include "ui/settings_system.h"

template <class T>
struct Job {
  std::optional<Receiver<T>> rx;  // while the result is awaited

  bool running() const { return rx.has_value(); }

  // `body` (no arguments, returns T) on a new thread (services.spawn): its result is sent, then
  // the window is woken (window.wake) so that the next frame takes it. A run still going from an
  // earlier start now answers into a closed channel.
  template <class Body>
  void start(const SettingsSystem& sys, Body body) {
    auto [tx, receiver] = make_channel<T>();
    rx = std::move(receiver);
    sys.services.spawn([tx = std::move(tx), body = std::move(body), wake = sys.window.wake]() mutable {
      tx.send(body());
      if (wake) wake();
    });
  }

  // The result, the first time it is asked for after it came; nothing before, nothing after.
  std::optional<T> poll() {
    if (!rx) return std::nullopt;
    std::optional<T> result = rx->try_recv();
    if (result) rx.reset();
    return result;
  }
};
