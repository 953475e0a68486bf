/*
 * Queues input events and passes them to Dear ImGui in batches, so that two transitions never
 * share a frame, where the later could overwrite the earlier in the io state. Events enter through
 * push, take_frame removes the oldest batch, and feed_imgui applies it in order, which must happen
 * before ImGui starts the frame that reads it.
 */
#include "ui/input_queue.h"

#include <cfloat>

void InputQueue::push(const InputEvent& e) {
  // Consecutive moves collapse: only the last position before a transition matters.
  if (e.kind == InputEvent::Kind::MouseMove && !events_.empty() &&
      events_.back().kind == InputEvent::Kind::MouseMove) {
    events_.back() = e;
    return;
  }
  events_.push_back(e);
}

std::vector<InputEvent> InputQueue::take_frame() {
  std::vector<InputEvent> frame;
  bool transition = false;
  while (!events_.empty()) {
    const InputEvent& e = events_.front();
    // With T for a transition, the queue T Char T gives T Char, then T: characters may follow a
    // transition, but even a move waits.
    if (transition && e.kind != InputEvent::Kind::Char) break;
    transition = transition || e.is_transition();
    frame.push_back(e);
    events_.pop_front();
  }
  return frame;
}

void feed_imgui(ImGuiIO& io, const std::vector<InputEvent>& frame) {
  auto set_mods = [&io](const Modifiers& m) {
    io.KeyCtrl = m.ctrl;
    io.KeyShift = m.shift;
    io.KeyAlt = m.alt;
    io.KeySuper = m.super;
  };
  for (const InputEvent& e : frame) {
    switch (e.kind) {
      case InputEvent::Kind::MouseMove:
        io.MousePos = ImVec2(e.x, e.y);
        break;
      case InputEvent::Kind::MouseButton:
        io.MousePos = ImVec2(e.x, e.y);
        if (e.button >= 0 && e.button < IM_ARRAYSIZE(io.MouseDown)) io.MouseDown[e.button] = e.down;
        set_mods(e.mods);
        break;
      case InputEvent::Kind::MouseLeave:
        // ImGui's value for no mouse position, so nothing stays hovered.
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        break;
      case InputEvent::Kind::Wheel:
        io.MouseWheel += e.wheel;
        io.MouseWheelH += e.wheel_h;
        break;
      case InputEvent::Kind::Key:
        if (e.key >= 0 && e.key < IM_ARRAYSIZE(io.KeysDown)) io.KeysDown[e.key] = e.down;
        set_mods(e.mods);
        break;
      case InputEvent::Kind::Char:
        io.AddInputCharacterUTF16(e.utf16);
        break;
      case InputEvent::Kind::Focus:
        io.AddFocusEvent(e.down);
        break;
    }
  }
}
