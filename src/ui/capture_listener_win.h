// The settings process's capture listener: low-level keyboard and mouse hooks on a thread of
// their own, feeding on_capture_key_event (ui/hotkey_capture.h). The host's
// SettingsSystem::start_capture_listener runs it on a new thread; the window ends it when it
// closes (stop_capture_listener), before the process exits.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "core/channel.h"

// The thread body. Sets WH_KEYBOARD_LL then WH_MOUSE_LL for the whole desktop and waits in its
// message loop, where the hook procedures run; every event is passed on unchanged. When either
// hook cannot be set it returns at once, silently (captures then work only inside the window).
// `wake` is called after each send so the window draws the result at once.
void run_capture_listener(Sender<std::string> tx, std::shared_ptr<std::atomic<bool>> armed,
                          std::function<void()> wake);

// Ends the process's capture listener: its message loop quits and its hooks are removed before
// this returns (or `timeout_ms` has passed). A listener that has not started yet sets no hooks.
// Called on every way out of the window, from any thread; later calls do nothing.
void stop_capture_listener(unsigned timeout_ms = 2000);
