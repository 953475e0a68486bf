// The three two-note sound cues, computed sample by sample, and the output-callback side of their
// playback (shared frame index, conversion to the device's sample format).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/notification.h"

struct CueNotes {
  float first_hz;
  float second_hz;
};
CueNotes cue_notes(SoundKind kind);

struct CueLengths {
  uint32_t note;  // 0.05 s of frames, truncated
  uint32_t gap;   // 0.02 s of frames, truncated
};
CueLengths cue_lengths(uint32_t rate);

// Mono float samples at `rate`: note, silent gap, note; amplitude 0.12 under a half-sine envelope.
std::vector<float> make_cue_samples(SoundKind kind, uint32_t rate);

// How long the cue thread keeps the stream playing: length / rate + 0.1 s.
float cue_play_seconds(size_t length, uint32_t rate);

// State shared by the cue thread and the audio output thread.
struct TonePlayback {
  std::shared_ptr<const std::vector<float>> samples;
  std::atomic<size_t> index{0};
  uint32_t channels = 1;
};

// Fill one buffer of `count` interleaved samples: every frame of `channels` samples (the last one
// may be short) takes the next cue sample, or silence once the cue is used up.
void on_tone_f32(TonePlayback& p, float* out, size_t count);
void on_tone_i16(TonePlayback& p, int16_t* out, size_t count);
void on_tone_u16(TonePlayback& p, uint16_t* out, size_t count);

// Clamped to -1..1, times 32767, truncated toward zero; NaN counts as 0.
int16_t tone_to_i16(float v);
