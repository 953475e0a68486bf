// The hotkey tab's pure side: the capture listener's callback over its own state (run on the
// listener thread of the settings process, src/ui/capture_listener_win.cpp), the hotkey text as
// the window writes it, and the readable key caps of a hotkey text.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel.h"
#include "core/hotkey.h"

// Owned by the listener thread; only `capture_armed` is shared with the UI thread.
struct CaptureListenerState {
  Sender<std::string> tx;                            // hotkey_capture_channel
  std::shared_ptr<std::atomic<bool>> capture_armed;  // the SettingsApp's flag
  std::function<void()> wake;                        // after a send, so the window draws it now
  bool held_ctrl = false;
  bool held_alt = false;
  bool held_shift = false;
  bool held_super = false;
};

// One low-level keyboard or mouse event. Modifier flags follow every press and release; while
// armed, Escape sends "escape" and a named key sends its combination in the written form
// ("<ctrl>+<shift>+d"), each after disarming with an exchange so that one arming sends once.
void on_capture_key_event(CaptureListenerState& state, const HotkeyEvent& event);

// The written form: the held modifiers in the order <ctrl>, <alt>, <shift>, <super>, then the
// key name of key_name() ("space" written "<space>").
std::string written_hotkey(bool ctrl, bool alt, bool shift, bool super, std::string_view key);

// The labels of the key caps that show `hotkey` ("<ctrl>+<" -> "Ctrl", "< >"); a text without
// any piece shows "Ctrl", "Alt", "Espace".
std::vector<std::string> hotkey_key_caps(std::string_view hotkey);
