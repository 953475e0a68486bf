// The settings window's input between the native window's messages and Dear ImGui 1.86, which
// reads the mouse buttons and keys as states once per frame: a button pressed and released
// before the next frame would never be seen (it happens under Wine). The host queues every
// mouse and key message here and feeds ImGui one frame's share at a time: everything that
// arrived, except that a frame holds at most one mouse button change and never the same key's
// press and release (see take_frame). Typing that outruns the frames is applied at once.
// UI thread only.
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

#include "imgui.h"

struct Modifiers {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;  // the Windows key
};

struct InputEvent {
  enum class Kind : uint8_t { MouseMove, MouseButton, MouseLeave, Wheel, Key, Char, Focus };
  Kind kind = Kind::MouseMove;
  float x = 0.0f, y = 0.0f;  // MouseMove, MouseButton: client px
  int button = 0;            // MouseButton: 0 left, 1 right, 2 middle, 3 and 4 the side buttons
  bool down = false;         // MouseButton, Key: pressed; Focus: gained
  float wheel = 0.0f;        // Wheel: vertical notches (+ away from the user)
  float wheel_h = 0.0f;      //        horizontal notches
  int key = 0;               // Key: virtual-key code, 0..255
  bool repeat = false;       // Key: an auto-repeated press
  Modifiers mods;            // Key, MouseButton: the modifiers held at the event
  uint16_t utf16 = 0;        // Char: one UTF-16 unit (a surrogate pair comes as two events)

  // A key that ImGui reads only through its characters (a letter, digit, punctuation or Space
  // without Ctrl, Alt or the Windows key): its press and release may share a frame.
  bool types_only() const;
};

class InputQueue {
 public:
  void push(const InputEvent& e);
  bool empty() const { return events_.empty(); }
  size_t size() const { return events_.size(); }
  // The next frame's events, in order, up to the first that must wait for the next frame:
  // - after a mouse button change, any other button change, move or leave (so each down and up
  //   is seen by a frame of its own, at its own position);
  // - a change (not an auto-repeat) of a key ImGui acts on whose state this frame changed
  //   already; a modifier's change after the press of such a key or a button change;
  // - after the press of a key ImGui acts on (Backspace, arrows, Enter, Ctrl+V ...), a character
  //   other than that key's own WM_CHAR.
  // Characters, auto-repeats and typing keys never wait otherwise.
  std::vector<InputEvent> take_frame();

 private:
  std::deque<InputEvent> events_;
};

// Feeds one frame's events to ImGui, after the platform back end's NewFrame: mouse position (the
// last one the events give; without one the back end's stands), buttons, wheel, keys (io.KeysDown
// by virtual-key code, as the Win32 back end maps them), modifiers and characters.
void feed_imgui(ImGuiIO& io, const std::vector<InputEvent>& frame);
