// The recording end done while recording against the batch form over the whole recording, and
// against the plain reference: the same bytes for every rate, channel count, length, chunking
// and cut at max_samples, and the same outcome for too-short and silent recordings.
#include "core/recording_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "core/capture.h"

namespace {

using Samples = std::vector<int16_t>;
using K = RecordingOutcome::Kind;

Samples random_signal(size_t n, uint32_t seed, int amplitude = 20000) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(-amplitude, amplitude);
  Samples x(n);
  for (auto& v : x) v = static_cast<int16_t>(d(rng));
  return x;
}

// Feeds `x` in chunks: a fixed size, or random sizes (0 included) when `chunk` is 0.
RecordingStream stream_of(const Samples& x, uint32_t rate, uint16_t channels, size_t chunk, uint32_t seed) {
  RecordingStream s = start_recording_stream(rate, channels);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<size_t> size(0, 3000);
  for (size_t at = 0; at < x.size();) {
    const size_t n = std::min(x.size() - at, chunk ? chunk : size(rng));
    add_to_recording(s, x.data() + at, n);
    at += n;
  }
  return s;
}

Samples wav_samples(const std::vector<uint8_t>& wav) {
  Samples s(wav.size() >= WAV_HEADER_BYTES ? (wav.size() - WAV_HEADER_BYTES) / 2 : 0);
  if (!s.empty()) std::memcpy(s.data(), wav.data() + WAV_HEADER_BYTES, s.size() * 2);
  return s;
}

TEST(RecordingStream, SameBytesAsTheBatchForm) {
  const uint32_t rates[] = {48000, 44100, 16000, 8000, 11025, 22050, 24000, 32000, 88200, 96000, 37800, 16001, 0};
  for (uint32_t rate : rates) {
    const size_t per_sec = rate ? rate : 16000;
    for (uint16_t channels : {uint16_t{1}, uint16_t{2}, uint16_t{3}}) {
      // Short ones reach the edges from both sides at once; 3 s passes the points where the
      // stream computes a batch and drops the mono samples no output needs any more.
      for (size_t frames : {size_t{1}, size_t{2}, size_t{5}, size_t{26}, size_t{101}, size_t{4099}, per_sec * 3}) {
        for (size_t extra : {size_t{0}, size_t{1}}) {  // a short last frame
          if (channels == 1 && extra) continue;
          const size_t n = frames * channels + extra;
          Samples x = random_signal(n, rate + 7 * channels + static_cast<uint32_t>(n));
          x[0] = 12345;  // never silent
          const RecordingOutcome batch = finish_recording(RecordedAudio{x, rate, channels, 1.0f});
          ASSERT_EQ(batch.kind, K::Wav);
          for (size_t chunk : {size_t{0}, size_t{1}, size_t{480} * channels}) {
            const std::string what = std::to_string(rate) + " Hz, " + std::to_string(channels) + " channels, " +
                                     std::to_string(n) + " samples, chunks of " + std::to_string(chunk);
            RecordingStream s = stream_of(x, rate, channels, chunk, static_cast<uint32_t>(n));
            EXPECT_EQ(recorded_samples(s), n) << what;
            RecordingOutcome out = finish_recording(StreamedRecording{std::move(s), rate, channels, 1.0f});
            ASSERT_EQ(out.kind, K::Wav) << what;
            ASSERT_EQ(out.wav.size(), batch.wav.size()) << what;
            EXPECT_TRUE(out.wav == batch.wav) << what;
            EXPECT_EQ(out.duration_secs, 1.0f);
          }
        }
      }
    }
  }
}

// The plain reference: the direct-form resampler over the plain mono mix. Integer ratios and
// up-sampling match it exactly, the tabled ratios within 1.
TEST(RecordingStream, AgreesWithThePlainReference) {
  for (uint32_t rate : {48000u, 96000u, 44100u, 22050u, 8000u, 16000u}) {
    for (uint16_t channels : {uint16_t{1}, uint16_t{2}}) {
      const Samples x = random_signal(static_cast<size_t>(rate) * channels * 2 + 1, rate + channels);
      const Samples plain = resample_to_16k_reference(mix_to_mono(x, channels), rate);
      RecordingOutcome out =
          finish_recording(StreamedRecording{stream_of(x, rate, channels, 0, rate), rate, channels, 2.0f});
      ASSERT_EQ(out.kind, K::Wav);
      const Samples got = wav_samples(out.wav);
      ASSERT_EQ(got.size(), plain.size()) << rate;
      EXPECT_TRUE(std::equal(out.wav.begin(), out.wav.begin() + WAV_HEADER_BYTES, encode_wav(plain).begin())) << rate;
      const bool exact = rate <= 16000 || rate % 16000 == 0;
      for (size_t i = 0; i < got.size(); ++i) {
        const int diff = std::abs(int{got[i]} - int{plain[i]});
        ASSERT_LE(diff, exact ? 0 : 1) << rate << " Hz, " << channels << " channels, output " << i;
      }
    }
  }
}

TEST(RecordingStream, TooShortAndSilentAsTheBatchForm) {
  struct Case {
    const char* what;
    Samples x;
    uint32_t rate;
    uint16_t channels;
    float duration;
    K kind;
  };
  Samples quiet = random_signal(48000 * 2, 3, 60);  // peak < 150, RMS about 35
  Samples one_peak = quiet;
  one_peak[48000 + 1] = 300;  // mixes with its neighbour to at least 150
  one_peak[48000] = 0;
  const std::vector<Case> cases = {
      {"empty", {}, 48000, 2, 5.0f, K::TooShort},
      {"0.29 s of loud audio", random_signal(13920 * 2, 1), 48000, 2, 0.29f, K::TooShort},
      {"0.3 s", random_signal(14400 * 2, 1), 48000, 2, 0.3f, K::Wav},
      {"quiet", quiet, 48000, 2, 1.0f, K::Silent},
      {"quiet at 16 kHz", quiet, 16000, 1, 1.0f, K::Silent},
      {"one peak of 150", one_peak, 48000, 2, 1.0f, K::Wav},
      {"a constant 40 (RMS exactly 40)", Samples(44100, 40), 44100, 1, 1.0f, K::Wav},
      {"opposed channels", [] { Samples s = random_signal(32000, 4); for (size_t i = 1; i < s.size(); i += 2) s[i] = static_cast<int16_t>(-s[i - 1]); return s; }(), 16000, 2, 1.0f, K::Silent},
  };
  for (const Case& c : cases) {
    const RecordingOutcome batch = finish_recording(RecordedAudio{c.x, c.rate, c.channels, c.duration});
    ASSERT_EQ(batch.kind, c.kind) << c.what;
    RecordingOutcome out = finish_recording(
        StreamedRecording{stream_of(c.x, c.rate, c.channels, 0, 9), c.rate, c.channels, c.duration});
    EXPECT_EQ(out.kind, c.kind) << c.what;
    EXPECT_TRUE(out.wav == batch.wav) << c.what;
  }
  EXPECT_EQ(finish_recording(StreamedRecording{std::nullopt, 48000, 2, 5.0f}).kind, K::TooShort);
}

// The collector takes chunks up to max_samples into the stream: the chunk that crosses the
// limit is cut, later ones are dropped, and the WAV is the batch form's for the samples kept.
TEST(RecordingStream, CollectorCutsAtMaxSamples) {
  struct Case {
    uint32_t rate;
    uint16_t channels;
    uint64_t max_samples;
  };
  for (const Case& c : {Case{48000, 2, 48000 * 2}, Case{44100, 1, 44100}, Case{8000, 2, 16001}, Case{32000, 3, 96000}}) {
    const Samples x = random_signal(static_cast<size_t>(c.max_samples) * 3 / 2 + 5, c.rate);
    auto [tx, rx] = make_channel<SampleChunk>();
    for (size_t at = 0; at < x.size(); at += 960)
      tx.send(SampleChunk(x.begin() + static_cast<std::ptrdiff_t>(at),
                          x.begin() + static_cast<std::ptrdiff_t>(std::min(x.size(), at + 960))));
    tx = Sender<SampleChunk>();
    RecordingStream s = run_sample_collector(std::move(rx), c.max_samples, c.rate, c.channels);
    EXPECT_EQ(recorded_samples(s), c.max_samples);
    const Samples kept(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(c.max_samples));
    RecordingOutcome out = finish_recording(StreamedRecording{std::move(s), c.rate, c.channels, 1.5f});
    ASSERT_EQ(out.kind, K::Wav) << c.rate;
    EXPECT_TRUE(out.wav == finish_recording(RecordedAudio{kept, c.rate, c.channels, 1.5f}).wav) << c.rate;
  }
}

}  // namespace
