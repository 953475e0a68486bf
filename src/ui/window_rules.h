// Decisions of the settings window's native side that need no window: where it opens on a
// monitor, and which system keys a hotkey capture keeps from the system. Pure functions, so that
// they are pinned natively; src/ui/settings_window_win.cpp applies them.
#pragma once

// A rectangle in screen px; right and bottom are exclusive.
struct ScreenRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool operator==(const ScreenRect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};

struct ScreenSize {
  int width = 0, height = 0;
  bool operator==(const ScreenSize& o) const { return width == o.width && height == o.height; }
};

// The smallest outer size the window may take on a monitor whose work area is `work`: `minimum`,
// or the work area's extent where the minimum does not fit.
ScreenSize fit_minimum(ScreenSize minimum, const ScreenRect& work);

// The opening rectangle for a window wanted at `wanted` (outer px): no larger than the work area,
// no smaller than the fitted minimum, moved (not shrunk) to lie inside the work area.
ScreenRect fit_in_work_area(const ScreenRect& wanted, ScreenSize minimum, const ScreenRect& work);

// Keeps the system menu shut for the keys of a hotkey capture. Alt+Space, F10 and a lone Alt ask
// the system for the window's menu (WM_SYSCOMMAND SC_KEYMENU, on the press for Alt+Space, on the
// release for the other two); its modal loop would stop the frames, and these are keys a user
// may want as a hotkey. A request is refused while a capture listens, and also when the key
// press that led to it came while one listened (a press of F10 ends the capture before its
// release asks for the menu). Other system commands, Alt+F4's SC_CLOSE among them, are not
// touched.
class SystemMenuKeys {
 public:
  // Every key press the window receives (WM_KEYDOWN and WM_SYSKEYDOWN); auto-repeats are ignored.
  void key_pressed(bool repeat, bool capturing);
  // At WM_SYSCOMMAND SC_KEYMENU: true when the request is dropped.
  bool refuse_menu(bool capturing) const;

 private:
  bool pressed_while_capturing_ = false;  // of the last key pressed
};
