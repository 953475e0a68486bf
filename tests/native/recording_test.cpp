// The recording end: mono mix, silence test, the resampler (held to its direct form), the WAV
// bytes and the decision of finish_recording.
#include "core/recording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Samples = std::vector<int16_t>;

// Integer division truncates toward zero, so (-3, 0) gives -1 and not -2, and a short last frame
// is divided by the samples it really holds. The sum must be wider than 16 bits, as two samples of
// -32768 add up to -65536. Channel counts 0 and 1 both hand the input back unchanged, so a count
// of 0 must be caught before it becomes a divisor.
TEST(MixToMono, FramesAveragedWithTruncationAndShortLastFrame) {
  struct Case {
    Samples in;
    uint16_t channels;
    Samples out;
  };
  const std::vector<Case> cases = {
      {{100, 101}, 2, {100}},
      {{-3, 0}, 2, {-1}},
      {{1, 2, 3, 4, 5}, 2, {1, 3, 5}},  // the odd last sample stands alone
      {{-32768, -32768, 32767, 32767}, 2, {-32768, 32767}},
      {{10, 20, 31, 7, -8}, 3, {20, 0}},  // short last frame (7, -8) over 2, toward zero
      {{5, -7, 9}, 1, {5, -7, 9}},
      {{5, -7, 9}, 0, {5, -7, 9}},
      {{}, 2, {}},
      {{1, 1, 1, 2, 2, 2, 2, 3}, 4, {1, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(mix_to_mono(c.in, c.channels), c.out) << "channels " << c.channels;
}

TEST(SilenceTest, BoundsOfPeakAndRms) {
  // 39.9 RMS with every sample inside +-149: a mix of 0 and +-56, 56^2 * f = 39.9^2.
  Samples quiet(20000, 0);
  // The wanted sum of squares is 1592.01 * 20000 = 31840200. Divided by 3136 this gives 10153 loud
  // samples after truncation, which leaves the RMS a hair under 39.9.
  const double target = 39.9 * 39.9 * 20000.0;
  size_t loud = static_cast<size_t>(target / (56.0 * 56.0));
  for (size_t i = 0; i < loud; ++i) quiet[i] = (i % 2) ? 56 : -56;
  SilenceStats s = silence_stats(quiet);
  // These two bounds must hold first: the peak checks below mean something only while the RMS sits
  // just under the limit of 40.
  ASSERT_LT(s.rms, 40.0);
  ASSERT_GT(s.rms, 39.8);
  EXPECT_TRUE(is_silent(s));

  // Adding 150 squared to the sum lifts the RMS only to about 39.91, so the peak alone turns the
  // verdict. The limit is reached at 150 itself, while 149 still counts as silence, whatever its
  // sign.
  Samples one_peak = quiet;
  one_peak[19999] = 150;
  EXPECT_EQ(silence_stats(one_peak).peak, 150u);
  EXPECT_FALSE(is_silent(silence_stats(one_peak)));
  Samples peak_149 = quiet;
  peak_149[19999] = -149;
  EXPECT_TRUE(is_silent(silence_stats(peak_149)));

  // Here the peak stays far below 150 and the RMS decides alone. A level of exactly 40 is already
  // sound, so the comparison behind is_silent has to be a strict one.
  EXPECT_EQ(silence_stats(Samples(100, 40)).rms, 40.0);
  EXPECT_FALSE(is_silent(silence_stats(Samples(100, 40))));
  EXPECT_TRUE(is_silent(silence_stats(Samples(100, 39))));
  // The magnitude of -32768 does not fit in int16_t, so the peak needs a wider type and the
  // negation must happen after widening.
  EXPECT_EQ(silence_stats(Samples{0, -32768, 5}).peak, 32768u);
}

// ---- resampler ---------------------------------------------------------------------------

Samples random_signal(size_t n, uint32_t seed) {
  // A fixed seed makes each signal repeatable within a build, so a failing output index can be
  // looked at again.
  std::mt19937 rng(seed);
  Samples x(n);
  // Speech-like: loud low tones plus full-range noise bursts, so that both clamping and
  // rounding edges are met.
  std::uniform_int_distribution<int> noise(-32768, 32767);
  for (size_t i = 0; i < n; ++i) {
    double t = static_cast<double>(i);
    double v = 20000.0 * std::sin(t * 0.031) + 9000.0 * std::sin(t * 0.47 + 1.0);
    // One block of 700 samples in three is noise, beginning with the first. Signals shorter than
    // 700 samples are therefore pure noise, and the tones appear only in longer ones.
    if ((i / 700) % 3 == 0) v = noise(rng);
    // The tones reach at most 20000 + 9000 = 29000 and the noise is already in range, so the clamp
    // only guards the cast should the amplitudes be raised.
    x[i] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
  }
  return x;
}

// The expected lengths are n * 16000 / rate rounded to nearest, halves upward, with a minimum of
// one. At 48 kHz, 4 samples give 1.33 and so 1, 5 give 1.67 and so 2, and a single sample gives
// 0.33 yet still yields one output. At 32 kHz, 3 samples give 1.5 and so 2.
TEST(Resample, OutputLengths) {
  struct Case {
    uint32_t rate;
    size_t n;
    size_t m;
  };
  const std::vector<Case> cases = {
      {48000, 48000, 16000}, {48000, 1, 1},     {48000, 2, 1},  {48000, 4, 1},   {48000, 5, 2},
      {44100, 441, 160},     {44100, 1, 1},     {8000, 10, 20}, {8000, 1, 2},    {32000, 3, 2},
      {96000, 7, 1},         {22050, 2205, 1600}, {16000, 5, 5}, {0, 5, 5},       {11025, 11025, 16000},
  };
  for (const Case& c : cases) {
    Samples x(c.n, 7);
    EXPECT_EQ(resample_to_16k_reference(x, c.rate).size(), c.m) << c.rate << " Hz, n=" << c.n;
    EXPECT_EQ(resample_to_16k(x, c.rate).size(), c.m) << c.rate << " Hz, n=" << c.n;
  }
}

// At 16000 Hz the samples must come back bit for bit, with no filtering. A rate of 0 is treated
// the same way, which also keeps it out of any ratio.
TEST(Resample, SixteenKilohertzAndZeroRateUnchanged) {
  Samples x = random_signal(333, 1);
  EXPECT_EQ(resample_to_16k(x, 16000), x);
  EXPECT_EQ(resample_to_16k(x, 0), x);
  EXPECT_EQ(resample_to_16k_reference(x, 16000), x);
}

// A constant survives only if the weights used for each output add up to one. With n = 1 the
// kernel covers a single real sample, so its weight has to be scaled up to the whole, or the
// output would fall below 1000.
TEST(Resample, ConstantKeptEdgesIncluded) {
  for (uint32_t rate : {32000u, 44100u, 48000u, 96000u, 22050u, 8000u, 11025u}) {
    for (size_t n : {1u, 3u, 30u, 5000u}) {
      Samples x(n, 1000);
      // Both functions are held to the absolute value, since comparing them with each other would
      // not reveal an error they share.
      for (auto* f : {&resample_to_16k, &resample_to_16k_reference}) {
        Samples y = f(x, rate);
        for (size_t i = 0; i < y.size(); ++i) ASSERT_EQ(y[i], 1000) << rate << " Hz n=" << n << " at " << i;
      }
    }
  }
}

// At 8 kHz output i lies at input position i / 2, so even outputs copy a sample and odd ones take
// the midpoint: (7 + 32767) / 2 = 16387. A midpoint of -0.5, as between 100 and -101, gives 0. The
// last output lies past the final sample and repeats it.
TEST(Resample, UpsamplingInterpolatesLinearly) {
  Samples x = {0, 100, -101, 7, 32767, -32768};
  Samples y = resample_to_16k_reference(x, 8000);
  Samples expected = {0, 50, 100, 0, -101, -47, 7, 16387, 32767, 0, -32768, -32768};
  EXPECT_EQ(y, expected);
  EXPECT_EQ(resample_to_16k(x, 8000), expected);
}

// An impulse reaches exactly the outputs within `half` input samples of their centre: 8, 12 and
// 24 for 32, 48 and 96 kHz (ceil(4 x ratio)).
TEST(Resample, KernelHalfWidths) {
  struct Case {
    uint32_t rate;
    int64_t half;
  };
  for (Case c : {Case{32000, 8}, Case{48000, 12}, Case{96000, 24}}) {
    const int64_t R = c.rate / 16000;
    // Output 200 of 400 keeps the whole kernel away from both ends, so no edge renormalisation
    // mixes into the measured width.
    const int64_t centre_out = 200;
    Samples x(static_cast<size_t>(R * 400), 0);
    // The largest positive sample gives small weights far from the centre the best chance to
    // survive rounding to 16 bits.
    x[static_cast<size_t>(centre_out * R)] = 32767;
    for (auto* f : {&resample_to_16k, &resample_to_16k_reference}) {
      Samples y = f(x, c.rate);
      for (int64_t i = 0; i < static_cast<int64_t>(y.size()); ++i) {
        // At 48 kHz the offsets are multiples of 3, so outputs 196 to 204 must be non-zero and 195
        // and 205 must be zero. The check works both ways: a kernel that is too wide fails, and so
        // does one with a zero weight at a place an output meets.
        bool inside = std::llabs(i * R - centre_out * R) <= c.half;
        EXPECT_EQ(y[i] != 0, inside) << c.rate << " Hz output " << i << " = " << y[i];
      }
    }
  }
}

TEST(Resample, EdgeWeightsRenormalised) {
  // A step at the very start: the first output only sees the right half of its kernel, whose
  // weights are renormalised, so a constant region next to the edge stays constant.
  Samples x(3000, -20000);
  // One whole-number ratio and one fractional ratio, because the tests below hold these two kinds
  // to different tolerances.
  for (uint32_t rate : {48000u, 44100u}) {
    Samples y = resample_to_16k(x, rate);
    EXPECT_EQ(y.front(), -20000);
    EXPECT_EQ(y.back(), -20000);
  }
}

TEST(Resample, FullScaleClampedNeverWraps) {
  // A full-scale square wave rings past the 16-bit range after low-pass filtering.
  for (uint32_t rate : {48000u, 44100u, 96000u}) {
    Samples x(rate / 10);
    // Each half period lasts rate / 400 samples, 120 at 48 kHz, and the wave starts on the low
    // side.
    for (size_t i = 0; i < x.size(); ++i) x[i] = ((i / (rate / 400)) % 2) ? 32767 : -32768;
    for (auto* f : {&resample_to_16k, &resample_to_16k_reference}) {
      Samples y = f(x, rate);
      int clamped_high = 0, clamped_low = 0;
      for (size_t i = 0; i < y.size(); ++i) {
        // This is the input sample lying under output i; at 48 kHz output 10 looks at input 30.
        size_t j = static_cast<size_t>(static_cast<double>(i) * rate / 16000.0);
        // Away from the edges of each half period, the output keeps the input's sign.
        size_t phase = j % (rate / 400);
        // The margin is a tenth of a half period, so at 48 kHz phases 13 to 107 are checked.
        // Wrapping would flip the sign there: an overshoot to 35000 stored in 16 bits would read
        // -30536.
        if (phase > rate / 4000 && phase < rate / 400 - rate / 4000) {
          ASSERT_EQ(y[i] > 0, x[j] > 0) << rate << " Hz output " << i;
        }
        clamped_high += y[i] == 32767;
        clamped_low += y[i] == -32768;
      }
      // Without some outputs at both limits the signal would not have overshot, and the sign check
      // would say nothing about clamping.
      EXPECT_GT(clamped_high, 0) << rate;
      EXPECT_GT(clamped_low, 0) << rate;
    }
  }
}

// At whole-number ratios the two forms must agree exactly, so any change in the order of summing
// or rounding in the fast one shows up here.
TEST(Resample, FastEqualsDirectFormAtIntegerRatios) {
  for (uint32_t rate : {32000u, 48000u, 96000u, 192000u}) {
    // The short lengths are smaller than the kernel, so both of its ends are cut at once. 25 and
    // 49 are the full widths 2 * 12 + 1 and 2 * 24 + 1 at 48 and 96 kHz.
    for (size_t n : {1u, 2u, 3u, 7u, 25u, 26u, 49u, 100u, 1001u, 3073u, 20011u, 40000u}) {
      Samples x = random_signal(n, rate + static_cast<uint32_t>(n));
      Samples fast = resample_to_16k(x, rate);
      Samples plain = resample_to_16k_reference(x, rate);
      ASSERT_EQ(fast.size(), plain.size());
      for (size_t i = 0; i < fast.size(); ++i)
        ASSERT_EQ(fast[i], plain[i]) << rate << " Hz n=" << n << " output " << i;
    }
  }
}

// Long enough to be split over threads: the parts meet without a seam.
TEST(Resample, LongRecordingsSplitOverThreadsMatch) {
  // The extra 17 samples leave a remainder of 2 after division by 3, so the last output, number
  // 80006, has an incomplete step behind it.
  Samples x48 = random_signal(48000 * 5 + 17, 99);
  EXPECT_EQ(resample_to_16k(x48, 48000), resample_to_16k_reference(x48, 48000));
  Samples x44 = random_signal(44100 * 5 + 3, 98);
  Samples fast = resample_to_16k(x44, 44100), plain = resample_to_16k_reference(x44, 44100);
  ASSERT_EQ(fast.size(), plain.size());
  // A fractional ratio is allowed a difference of one step, so equality as used for 48 kHz would
  // be too strict here.
  for (size_t i = 0; i < fast.size(); ++i) ASSERT_LE(std::abs(int{fast[i]} - int{plain[i]}), 1) << i;
}

TEST(Resample, FastWithinOneOfDirectFormAtOtherRates) {
  for (uint32_t rate : {44100u, 22050u, 8000u, 11025u, 24000u, 88200u, 16001u, 37800u}) {
    for (size_t n : {1u, 2u, 5u, 26u, 100u, 2999u, 30011u}) {
      Samples x = random_signal(n, rate * 3 + static_cast<uint32_t>(n));
      Samples fast = resample_to_16k(x, rate);
      Samples plain = resample_to_16k_reference(x, rate);
      ASSERT_EQ(fast.size(), plain.size());
      size_t differ = 0;
      for (size_t i = 0; i < fast.size(); ++i) {
        ASSERT_LE(std::abs(int{fast[i]} - int{plain[i]}), 1) << rate << " Hz n=" << n << " output " << i;
        differ += fast[i] != plain[i];
      }
      // Differences must also be rare: 10888 outputs allow 218 of them. The added 1 lets a signal
      // with a single output differ at all, where the division gives 0.
      EXPECT_LE(differ, fast.size() / 50 + 1) << rate << " Hz n=" << n;
    }
  }
}

// ---- WAV ---------------------------------------------------------------------------------

TEST(EncodeWav, HeaderAndLittleEndianSamples) {
  // The four samples take 8 bytes, so the RIFF size is 36 + 8 = 44. 0x3E80 is the rate 16000 and
  // 0x7D00 the byte rate 32000, two bytes for each mono sample.
  const std::vector<uint8_t> expected = {
      'R', 'I', 'F', 'F', 44, 0,  0,    0,    'W',  'A',  'V', 'E', 'f', 'm', 't', ' ', 16,   0,
      0,   0,   1,   0,   1,  0,  0x80, 0x3E, 0,    0,    0,   0x7D, 0,  0,   2,   0,   16,   0,
      'd', 'a', 't', 'a', 8,  0,  0,    0,    0x01, 0x00, 0xFE, 0xFF, 0xFF, 0x7F, 0x00, 0x80};
  EXPECT_EQ(encode_wav({1, -2, 32767, -32768}), expected);

  std::vector<uint8_t> empty = encode_wav({});
  ASSERT_EQ(empty.size(), 44u);
  // Bytes 8 to 35 do not depend on the number of samples; only the two size fields around them
  // change.
  EXPECT_EQ(std::vector<uint8_t>(empty.begin() + 8, empty.begin() + 36),
            std::vector<uint8_t>(expected.begin() + 8, expected.begin() + 36));
  EXPECT_EQ(empty[4], 36);
  EXPECT_EQ(empty[40], 0);

  // 140000 bytes do not fit in 16 bits, so this reaches the upper bytes of both size fields, which
  // the small cases leave at zero. The memcpy reads them in host order and so expects a
  // little-endian machine.
  Samples big(70000, 3);
  std::vector<uint8_t> w = encode_wav(big);
  ASSERT_EQ(w.size(), 44u + 140000u);
  uint32_t riff = 0, data = 0;
  std::memcpy(&riff, &w[4], 4);
  std::memcpy(&data, &w[40], 4);
  EXPECT_EQ(riff, 36u + 140000u);
  EXPECT_EQ(data, 140000u);
}

// ---- finish_recording ----------------------------------------------------------------------

Samples loud(size_t n) {
  Samples x(n);
  for (size_t i = 0; i < n; ++i) x[i] = static_cast<int16_t>(8000.0 * std::sin(static_cast<double>(i) * 0.1));
  return x;
}

TEST(FinishRecording, TooShortSilentOrWav) {
  using K = RecordingOutcome::Kind;
  struct Case {
    const char* what;
    RecordedAudio in;
    K kind;
  };
  // The stated duration decides about length, not the sample count: the opposed channels hold only
  // 1000 frames at 16 kHz, yet with 1.0 s they are judged Silent and not TooShort. Absent or empty
  // samples are TooShort even with 5 s stated, and 0.3 s itself is long enough.
  const std::vector<Case> cases = {
      {"no samples", {std::nullopt, 48000, 2, 5.0f}, K::TooShort},
      {"empty", {Samples{}, 48000, 2, 5.0f}, K::TooShort},
      {"0.29 s of loud audio", {loud(13920 * 2), 48000, 2, 0.29f}, K::TooShort},
      {"0.3 s", {loud(14400 * 2), 48000, 2, 0.3f}, K::Wav},
      {"quiet", {Samples(48000, 30), 48000, 1, 1.0f}, K::Silent},
      {"one peak of 150", {[] { Samples s(48000, 30); s[100] = -150; return s; }(), 48000, 1, 1.0f}, K::Wav},
      // Stereo channels that cancel each other mix to silence.
      {"opposed channels", {[] { Samples s = loud(2000); for (size_t i = 1; i < s.size(); i += 2) s[i] = -s[i - 1]; return s; }(), 16000, 2, 1.0f}, K::Silent},
  };
  for (const Case& c : cases) {
    RecordingOutcome out = finish_recording(c.in);
    EXPECT_EQ(out.kind, c.kind) << c.what;
    if (c.kind == K::Wav) {
      EXPECT_FALSE(out.wav.empty()) << c.what;
      EXPECT_EQ(out.duration_secs, c.in.duration_secs);
    } else {
      EXPECT_TRUE(out.wav.empty()) << c.what;
    }
  }
}

// Long recordings are tested for silence in parts: every sample counts exactly once, the first
// and the last included.
TEST(FinishRecording, SilenceOfLongRecordingsSeesEverySample) {
  using K = RecordingOutcome::Kind;
  for (uint32_t rate : {48000u, 44100u, 16000u, 8000u}) {
    for (uint16_t channels : {uint16_t{1}, uint16_t{2}}) {
      // The odd extra sample gives stereo input a last frame with one channel only.
      const size_t n = static_cast<size_t>(rate) * 6 * channels + (channels == 2 ? 1 : 0);
      Samples quiet(n, 0);
      // One sample in seven at 100 gives a mono RMS of 100 / sqrt(7), about 37.8, and a peak under
      // 150. The signal is thus silent by a small margin, and one louder sample changes the
      // verdict through the peak.
      for (size_t i = 0; i < n; i += 7) quiet[i] = static_cast<int16_t>((i % 2) ? 100 : -100);
      EXPECT_EQ(finish_recording({quiet, rate, channels, 6.0f}).kind, K::Silent) << rate << "/" << channels;
      for (size_t at : {size_t{0}, n / 2 + 1, n - 1}) {
        Samples one = quiet;
        one[at] = static_cast<int16_t>(channels == 2 && at != n - 1 ? 300 : 150);  // mixes to >= 150
        // Flipping the lowest bit finds the other channel of the frame; zeroing it makes the mix
        // exactly 300 / 2 = 150. The last stereo index is left out because it has no partner: n -
        // 1 is even there, and at ^ 1 would be n, past the end.
        if (channels == 2 && at != n - 1) one[at ^ 1] = 0;
        RecordingOutcome o = finish_recording({one, rate, channels, 6.0f});
        EXPECT_EQ(o.kind, K::Wav) << rate << "/" << channels << " peak at " << at;
        EXPECT_FALSE(o.wav.empty());
      }
    }
  }
}

TEST(FinishRecording, WavCarriesTheResampledMonoMix) {
  Samples mono16 = loud(800);
  RecordingOutcome direct = finish_recording({mono16, 16000, 1, 0.5f});
  ASSERT_EQ(direct.kind, RecordingOutcome::Kind::Wav);
  EXPECT_EQ(direct.wav, encode_wav(mono16));
  ASSERT_EQ(direct.wav.size(), 44u + 2 * 800);

  Samples stereo48 = random_signal(48000 * 2, 5);
  RecordingOutcome out = finish_recording({stereo48, 48000, 2, 1.0f});
  ASSERT_EQ(out.kind, RecordingOutcome::Kind::Wav);
  // At 48 kHz the direct form can stand in for the fast one, as they agree exactly. The 44.1 kHz
  // case below has to compare with the fast function itself, since the direct form may differ by
  // one.
  EXPECT_EQ(out.wav, encode_wav(resample_to_16k_reference(mix_to_mono(stereo48, 2), 48000)));
  EXPECT_EQ(out.wav.size(), 44u + 2 * 16000);

  // Three channels with a short last frame, long enough for the work to be split.
  Samples three = random_signal(44100 * 3 * 5 + 2, 6);
  RecordingOutcome out3 = finish_recording({three, 44100, 3, 5.0f});
  ASSERT_EQ(out3.kind, RecordingOutcome::Kind::Wav);
  EXPECT_EQ(out3.wav, encode_wav(resample_to_16k(mix_to_mono(three, 3), 44100)));

  Samples stereo16 = random_signal(16000 * 2 * 3 + 1, 7);
  RecordingOutcome out16 = finish_recording({stereo16, 16000, 2, 3.0f});
  EXPECT_EQ(out16.wav, encode_wav(mix_to_mono(stereo16, 2)));
}

// The log line shows two decimals and the notice one, so 3.46 reads 3.5. The byte count is that of
// the file, and 44 is a bare header.
TEST(RecordingTexts, LogLineAndNotice) {
  EXPECT_EQ(wav_log_line(1.2345f, 39244), "Audio capturé : 1.23s (39244 octets). Envoi à Velis...");
  EXPECT_EQ(wav_log_line(12.0f, 44), "Audio capturé : 12.00s (44 octets). Envoi à Velis...");
  EXPECT_EQ(wav_notice_body(3.46f, "whisper-large-v3"), "Traitement de 3.5s d'audio via whisper-large-v3...");
}

}  // namespace
