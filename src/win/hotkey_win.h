// The hotkey listener thread: low-level keyboard and mouse hooks on a thread with its own
// message loop. The hook procedure only matches (core/hotkey.h), posts and returns; its log
// lines are written by a separate thread so the hook never waits on the log file.
#pragma once
#include <atomic>
#include <functional>
#include <memory>

#include "core/app_event.h"
#include "core/hotkey.h"

// Posts Start when the hotkey is push-to-talk, else Toggle.
void post_hotkey_trigger(const EventSender& sender, const SharedHotkey& hotkey);

// Body of the listener thread. Sets WH_KEYBOARD_LL then WH_MOUSE_LL and reports through
// `installed` (when given) whether both were set. On failure it returns false at once; on
// success it waits in its message loop for the life of the process (true only if the loop
// ever ends).
bool run_hotkey_listener(EventSender sender, std::shared_ptr<SharedHotkey> hotkey,
                         std::shared_ptr<std::atomic<bool>> is_recording,
                         std::function<void(bool)> installed = {});

// Starts the listener thread (detached) and waits until its hooks are set or have failed.
// False means there is no global hotkey: the caller reports it; tray, menu and pipe go on.
// A thread that cannot be started is fatal.
bool start_hotkey_listener(const EventSender& sender, std::shared_ptr<SharedHotkey> hotkey,
                           std::shared_ptr<std::atomic<bool>> is_recording);
