#include "ui/input_queue.h"

#include <bitset>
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

namespace {

bool is_modifier_key(int vk) {
  return vk == 0x10 || vk == 0x11 || vk == 0x12 ||  // VK_SHIFT, VK_CONTROL, VK_MENU
         (vk >= 0xA0 && vk <= 0xA5) ||              // their left and right forms
         vk == 0x5B || vk == 0x5C;                  // the Windows keys
}

}  // namespace

bool InputEvent::types_only() const {
  if (kind != Kind::Key || mods.ctrl || mods.alt || mods.super) return false;
  return key == 0x20 ||                                   // Space
         (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z') ||
         (key >= 0x60 && key <= 0x6F) ||                  // the keypad's digits and operators
         (key >= 0xBA && key <= 0xC0) || (key >= 0xDB && key <= 0xDF) || key == 0xE2;  // punctuation
}

std::vector<InputEvent> InputQueue::take_frame() {
  std::vector<InputEvent> frame;
  bool clicked = false;      // a mouse button went down or up in this frame
  bool acted = false;        // a key that ImGui acts on by its state went down in this frame
  bool own_chars = false;    // the events just taken are that key and its characters
  std::bitset<256> changed;  // keys ImGui acts on whose down state this frame has changed
  while (!events_.empty()) {
    const InputEvent& e = events_.front();
    bool wait = false;
    switch (e.kind) {
      case InputEvent::Kind::MouseMove:
      case InputEvent::Kind::MouseLeave:
      case InputEvent::Kind::MouseButton:
        wait = clicked;  // a click is seen where it happened, and one button change per frame
        break;
      case InputEvent::Kind::Key:
        if (e.repeat || e.key < 0 || e.key >= 256) break;
        // The same key down and up in one frame would be no press at all to ImGui; and the
        // modifiers are read with the frame's key presses and click, as one state.
        wait = is_modifier_key(e.key) ? acted || clicked : changed[size_t(e.key)];
        break;
      case InputEvent::Kind::Char:
        // ImGui's text fields take the frame's characters before its key presses: a character
        // typed after a Backspace or an arrow waits, or it would land before it.
        wait = acted && !own_chars;
        break;
      default:
        break;
    }
    if (wait) break;
    if (e.kind == InputEvent::Kind::MouseButton) clicked = true;
    if (e.kind == InputEvent::Kind::Key) {
      own_chars = false;
      if (!e.repeat && !e.types_only() && !is_modifier_key(e.key) && e.key >= 0 && e.key < 256) {
        changed[size_t(e.key)] = true;
        if (e.down) acted = own_chars = true;
      }
    } else if (e.kind != InputEvent::Kind::Char) {
      own_chars = false;
    }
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
