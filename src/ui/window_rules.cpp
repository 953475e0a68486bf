#include "ui/window_rules.h"

#include <algorithm>

namespace {

// [start, start + length) moved inside [lo, hi) where it fits, else starting at lo.
int fit_start(int start, int length, int lo, int hi) { return std::max(lo, std::min(start, hi - length)); }

}  // namespace

ScreenSize fit_minimum(ScreenSize minimum, const ScreenRect& work) {
  return ScreenSize{std::min(minimum.width, std::max(0, work.width())),
                    std::min(minimum.height, std::max(0, work.height()))};
}

ScreenRect fit_in_work_area(const ScreenRect& wanted, ScreenSize minimum, const ScreenRect& work) {
  const ScreenSize least = fit_minimum(minimum, work);
  const int w = std::max(least.width, std::min(wanted.width(), work.width()));
  const int h = std::max(least.height, std::min(wanted.height(), work.height()));
  const int left = fit_start(wanted.left, w, work.left, work.right);
  const int top = fit_start(wanted.top, h, work.top, work.bottom);
  return ScreenRect{left, top, left + w, top + h};
}

void SystemMenuKeys::key_pressed(bool repeat, bool capturing) {
  if (!repeat) pressed_while_capturing_ = capturing;
}

bool SystemMenuKeys::refuse_menu(bool capturing) const { return capturing || pressed_while_capturing_; }
