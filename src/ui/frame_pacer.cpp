#include "ui/frame_pacer.h"

#include <algorithm>

namespace {
void earliest(std::optional<int64_t>& due, int64_t t) { due = due ? std::min(*due, t) : t; }
}  // namespace

void FramePacer::input() {
  now_ = true;
  settle_ = SETTLE_FRAMES;
}

void FramePacer::frame_now() { input(); }

void FramePacer::request(int64_t now, int ms) {
  if (ms <= 0)
    now_ = true;
  else
    earliest(timer_, now + int64_t(ms) * 1000);
}

void FramePacer::frame_started(int64_t now) {
  last_frame_ = now;
  now_ = false;
  if (timer_ && *timer_ <= now) timer_.reset();
  if (settle_ > 0) {
    --settle_;
    now_ = true;
  }
}

void FramePacer::drop_pending() {
  now_ = false;
  timer_.reset();
  settle_ = 0;
}

std::optional<int64_t> FramePacer::wait_us(int64_t now) const {
  std::optional<int64_t> at;
  if (now_) at = now;
  if (timer_) earliest(at, *timer_);
  if (!at) return std::nullopt;
  // With a frame at 100000 and an interval of 16667, a request made at 105000 waits 11667.
  if (last_frame_) at = std::max(*at, *last_frame_ + min_interval_us_);
  return std::max<int64_t>(0, *at - now);
}

int64_t frame_interval_us(int refresh_hz) {
  if (refresh_hz <= 1) refresh_hz = 60;
  // Rounds up, so the pace stays within the refresh rate: 60 Hz gives 16667.
  return (1000000 + refresh_hz - 1) / refresh_hz;
}
