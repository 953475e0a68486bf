/*
 * Builds short two-note cues as mono float samples and feeds them to an audio output in one of
 * three sample formats. The kind selects the pitches and the rate sets the lengths, from which the
 * whole cue is rendered before playback. The output callbacks then share one fill loop, which
 * advances the atomic index in TonePlayback and differs only in conversion and silence value.
 */
#include "core/sound.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float kPi = 3.14159265358979323846f;
constexpr float kAmplitude = 0.12f;

// The second sine is the envelope: 0 at i = 0, 1 at the middle and near 0 at the end, so notes
// meet the gap without a jump.
void append_note(std::vector<float>& out, float hz, uint32_t n, uint32_t rate) {
  const float two_pi_f = 2.0f * kPi * hz;
  const float r = static_cast<float>(rate);
  const float nf = static_cast<float>(n);
  for (uint32_t i = 0; i < n; ++i) {
    float fi = static_cast<float>(i);
    out.push_back(std::sin((fi / r) * two_pi_f) * kAmplitude * std::sin((fi / nf) * kPi));
  }
}

template <class T, class Convert>
void fill(TonePlayback& p, T* out, size_t count, T silence, Convert convert) {
  // At least 1, because a step of 0 would never end the loop below.
  const size_t ch = std::max<uint32_t>(p.channels, 1);
  const size_t len = p.samples ? p.samples->size() : 0;
  for (size_t f = 0; f < count; f += ch) {
    // Advances once per frame, not per channel, and keeps counting past the end, where the bounds
    // test yields silence.
    size_t i = p.index.fetch_add(1);
    T v = i < len ? convert((*p.samples)[i]) : silence;
    for (size_t c = f; c < std::min(f + ch, count); ++c) out[c] = v;
  }
}
}  // namespace

CueNotes cue_notes(SoundKind kind) {
  switch (kind) {
    case SoundKind::Start: return {587.33f, 880.0f};
    case SoundKind::Cancel: return {440.0f, 329.63f};
    case SoundKind::Stop: break;
  }
  // Stop leaves the switch and lands here.
  return {880.0f, 587.33f};
}

// At 48000 this gives 2400 and 960 frames, so a full cue is 5760 samples.
CueLengths cue_lengths(uint32_t rate) {
  const float r = static_cast<float>(rate);
  return {static_cast<uint32_t>(0.05f * r), static_cast<uint32_t>(0.02f * r)};
}

std::vector<float> make_cue_samples(SoundKind kind, uint32_t rate) {
  const CueNotes notes = cue_notes(kind);
  const CueLengths len = cue_lengths(rate);
  std::vector<float> out;
  out.reserve(size_t{len.note} * 2 + len.gap);
  append_note(out, notes.first_hz, len.note, rate);
  out.insert(out.end(), len.gap, 0.0f);
  append_note(out, notes.second_hz, len.note, rate);
  return out;
}

float cue_play_seconds(size_t length, uint32_t rate) {
  return static_cast<float>(length) / static_cast<float>(rate) + 0.1f;
}

int16_t tone_to_i16(float v) {
  // Must precede the clamp, which passes NaN through to an undefined integer conversion.
  if (std::isnan(v)) return 0;
  return static_cast<int16_t>(std::clamp(v, -1.0f, 1.0f) * 32767.0f);
}

void on_tone_f32(TonePlayback& p, float* out, size_t count) {
  fill<float>(p, out, count, 0.0f, [](float v) { return v; });
}

void on_tone_i16(TonePlayback& p, int16_t* out, size_t count) {
  fill<int16_t>(p, out, count, 0, tone_to_i16);
}

// Shifts the signed range up by 32768, so -1 becomes 1, 0 becomes 32768 (the silence value) and 1
// becomes 65535.
void on_tone_u16(TonePlayback& p, uint16_t* out, size_t count) {
  fill<uint16_t>(p, out, count, 32768, [](float v) { return static_cast<uint16_t>(tone_to_i16(v) + 32768); });
}
