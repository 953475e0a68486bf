/*
 * Checks the short two-note sound cues from the text that selects them to the numbers handed to an
 * audio device. A text picks a kind, the kind picks two frequencies, and the sample rate fixes the
 * lengths from which the float samples are built. The playback callbacks then copy those samples
 * into interleaved float, signed or unsigned buffers, keeping their place in an index that lives
 * on between calls. Waveforms are compared with an independent formula, and the buffers with
 * numbers worked out by hand.
 */
#include "core/sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// The cue formula in double precision: the float build may differ only by rounding.
double reference_note(double hz, uint32_t i, uint32_t n, uint32_t rate) {
  const double pi = 3.14159265358979323846;
  // The second sine is an envelope that rises from 0 to 1 and falls back over the note, so each
  // note starts without a click. Converting i first avoids integer division, which would give 0.
  return std::sin(double(i) / rate * 2 * pi * hz) * 0.12 * std::sin(double(i) / n * pi);
}

// The match is case-sensitive, and any other text, even an empty one, gets the notes of stop.
TEST(SoundCue, NotesByExactKindText) {
  struct Case {
    const char* text;
    float first, second;
  } cases[] = {
      {"start", 587.33f, 880.0f}, {"cancel", 440.0f, 329.63f}, {"stop", 880.0f, 587.33f},
      {"Start", 880.0f, 587.33f}, {"Stop", 880.0f, 587.33f},   {"", 880.0f, 587.33f},
      {"beep", 880.0f, 587.33f},
  };
  for (const Case& c : cases) {
    CueNotes n = cue_notes(sound_kind_from_text(c.text));
    EXPECT_EQ(n.first_hz, c.first) << c.text;
    EXPECT_EQ(n.second_hz, c.second) << c.text;
  }
}

// Notes last 50 ms and gaps 20 ms, truncated to whole samples: 22050 Hz gives 1102.5 and so 1102.
TEST(SoundCue, LengthsAtCommonRates) {
  struct Case {
    uint32_t rate, note, gap;
  } cases[] = {{44100, 2205, 882}, {48000, 2400, 960}, {16000, 800, 320}, {22050, 1102, 441}};
  for (const Case& c : cases) {
    CueLengths l = cue_lengths(c.rate);
    EXPECT_EQ(l.note, c.note) << c.rate;
    EXPECT_EQ(l.gap, c.gap) << c.rate;
    EXPECT_EQ(make_cue_samples(SoundKind::Start, c.rate).size(), size_t{c.note} * 2 + c.gap) << c.rate;
  }
  // 5760 samples at 48 kHz last 0.12 s, so the result includes a further 0.1 s.
  EXPECT_NEAR(cue_play_seconds(2 * 2400 + 960, 48000), 0.22f, 1e-6f);
}

TEST(SoundCue, SamplesFollowTheTwoNotesWithGapAndEnvelope) {
  for (SoundKind kind : {SoundKind::Start, SoundKind::Stop, SoundKind::Cancel}) {
    for (uint32_t rate : {44100u, 48000u}) {
      const auto s = make_cue_samples(kind, rate);
      const CueLengths l = cue_lengths(rate);
      const CueNotes n = cue_notes(kind);
      ASSERT_EQ(s.size(), size_t{l.note} * 2 + l.gap);
      EXPECT_EQ(s[0], 0.0f);
      EXPECT_EQ(s[l.note + l.gap], 0.0f);
      for (uint32_t i = 0; i < l.gap; ++i) EXPECT_EQ(s[l.note + i], 0.0f);
      double worst = 0;
      for (uint32_t i = 0; i < l.note; ++i) {
        worst = std::max(worst, std::abs(s[i] - reference_note(n.first_hz, i, l.note, rate)));
        worst = std::max(worst, std::abs(s[l.note + l.gap + i] - reference_note(n.second_hz, i, l.note, rate)));
      }
      EXPECT_LT(worst, 2e-5);
      float peak = 0;
      for (float v : s) peak = std::max(peak, std::abs(v));
      EXPECT_LE(peak, 0.12f);
      EXPECT_GT(peak, 0.115f);
    }
  }
}

TEST(SoundCue, CallbacksFillEveryChannelThenSilence) {
  TonePlayback p;
  p.samples = std::make_shared<const std::vector<float>>(std::vector<float>{0.5f, -0.25f, 2.0f});
  p.channels = 2;
  float f[10];
  on_tone_f32(p, f, 10);
  const float want[10] = {0.5f, 0.5f, -0.25f, -0.25f, 2.0f, 2.0f, 0, 0, 0, 0};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(f[i], want[i]) << i;
  // The index counts frames and runs on past the three samples: ten slots over two channels make
  // five.
  EXPECT_EQ(p.index.load(), 5u);

  // A short last frame still takes one sample; silence afterwards.
  TonePlayback q;
  q.samples = p.samples;
  q.channels = 2;
  int16_t s[5];
  on_tone_i16(q, s, 5);
  // 0.5 * 32767 = 16383.5 is truncated to 16383, and 2.0 is clamped, which the float callback
  // above does not do.
  const int16_t want16[5] = {16383, 16383, -8191, -8191, 32767};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s[i], want16[i]) << i;
  int16_t rest[4];
  on_tone_i16(q, rest, 4);
  for (int16_t v : rest) EXPECT_EQ(v, 0);

  TonePlayback u;
  u.samples = p.samples;
  u.channels = 1;
  uint16_t w[5];
  on_tone_u16(u, w, 5);
  // Unsigned output is the signed value plus 32768, so silence is 32768 and not 0.
  const uint16_t wantu[5] = {16383 + 32768, 32768 - 8191, 65535, 32768, 32768};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(w[i], wantu[i]) << i;
}

// Both signs scale by 32767, so -32768 never comes out. NaN needs its own answer, because
// converting it to an integer is undefined.
TEST(SoundCue, SignedConversionClampsAndTruncates) {
  struct Case {
    float v;
    int16_t want;
  } cases[] = {{0.0f, 0}, {1.0f, 32767}, {-1.0f, -32767}, {1.5f, 32767}, {-7.0f, -32767},
               {0.12f, 3932}, {-0.12f, -3932}, {std::nanf(""), 0}};
  for (const Case& c : cases) EXPECT_EQ(tone_to_i16(c.v), c.want) << c.v;
}

}  // namespace
