// The settings window's hotkey capture: the capture listener's callback over its own state (run
// on the listener thread of the settings process, src/ui/capture_listener_win.cpp), and the
// capture's steps on the UI thread: start, cancel, and the frame's poll that applies a
// combination. The hotkey text itself (written form, key caps) is core/hotkey's.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "core/channel.h"
#include "core/hotkey.h"

struct SettingsApp;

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

// ---- The capture on the UI thread ---------------------------------------------------------

// The capture button: the window listens and the listener is armed.
void start_hotkey_capture(SettingsApp& app);
// The banner, a tab click, Escape, or a combination taken: the capture ends, without a save or a
// status text of its own.
void cancel_hotkey_capture(SettingsApp& app);
// Both drop whatever the listener has sent and the window not taken: a send that crossed a
// cancel would otherwise be saved by the next capture in its first frame, with no key pressed.

// One frame of a running capture: keeps the window drawing, then takes the listener's message,
// else the window's own key presses (Escape cancels; a named key but "<" is the combination, with
// the modifiers its key event carries). A combination is stored in the hotkey, ends the capture
// and is saved, reported "Raccourci ... capturé et activé !" when the save succeeded. True when a
// combination was taken (and saved) in this frame.
bool poll_hotkey_capture(SettingsApp& app);
