// When the settings window draws a frame. Never while idle (no frame, no timer): at once after
// input, a paint, a resize, a DPI change or a worker's wake; when a requested repaint falls due;
// and a couple of frames more after each of the former, because ImGui settles hover and active
// state, and lays out right-aligned content from the previous frame's sizes, one frame later. Frames come at most once per display refresh, so a repaint asked for in every frame (a
// hotkey capture) runs at the refresh rate, not as fast as the machine can draw.
// Times are microseconds of a steady clock. UI thread only.
#pragma once
#include <cstdint>
#include <optional>

class FramePacer {
 public:
  // Frames after the last input or change, so that hover, active state and layout settle.
  static constexpr int SETTLE_FRAMES = 2;

  explicit FramePacer(int64_t min_interval_us) : min_interval_us_(min_interval_us) {}
  void set_min_interval(int64_t us) { min_interval_us_ = us; }

  // Input that ImGui uses: a frame now and the settling frames after it.
  void input();
  // A paint, resize, DPI change, the first frame or a worker's wake: what the frame shows changed
  // without input; a frame now and the settling frames, as for input.
  void frame_now();
  // A repaint `ms` from now (0: now). Of several delayed ones the earliest wins; a frame drawn
  // for another reason before it leaves it pending.
  void request(int64_t now, int ms);
  // A frame starts: what was due is done; repaints asked for during it are for the next one.
  void frame_started(int64_t now);
  // Nothing can be shown (the window is minimised): every pending frame is dropped.
  void drop_pending();

  // How long to wait before the next frame: 0 to draw now, nothing when no frame is wanted.
  std::optional<int64_t> wait_us(int64_t now) const;

 private:
  int64_t min_interval_us_;
  bool now_ = false;                // a frame is wanted as soon as allowed
  std::optional<int64_t> timer_;    // the earliest delayed repaint
  std::optional<int64_t> last_frame_;
  int settle_ = 0;
};

// The shortest time between frames for a display refresh rate in Hz (60 Hz when the rate is
// unknown: 0 or 1, as some drivers report).
int64_t frame_interval_us(int refresh_hz);
