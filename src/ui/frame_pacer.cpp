#include "ui/frame_pacer.h"

#include <algorithm>

namespace {
void earliest(std::optional<int64_t>& due, int64_t t) { due = due ? std::min(*due, t) : t; }
}  // namespace

void FramePacer::input(int64_t now) {
  earliest(due_, now);
  settle_ = SETTLE_FRAMES;
}

void FramePacer::frame_now(int64_t now) { earliest(due_, now); }

void FramePacer::request(int64_t now, int ms) { earliest(due_, now + int64_t(std::max(ms, 0)) * 1000); }

void FramePacer::frame_started(int64_t now) {
  last_frame_ = now;
  // A repaint that falls due later stays pending; what was due now is this frame.
  if (due_ && *due_ <= now) due_.reset();
  if (settle_ > 0) {
    --settle_;
    earliest(due_, now);
  }
}

std::optional<int64_t> FramePacer::wait_us(int64_t now) const {
  if (!due_) return std::nullopt;
  int64_t at = *due_;
  if (last_frame_) at = std::max(at, *last_frame_ + min_interval_us_);
  return std::max<int64_t>(0, at - now);
}

int64_t frame_interval_us(int refresh_hz) {
  if (refresh_hz <= 1) refresh_hz = 60;
  return (1000000 + refresh_hz - 1) / refresh_hz;
}
