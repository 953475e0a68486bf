// The recording end done while recording, on the capture's collector thread: every chunk is
// mixed to mono, added to the silence sums and resampled as far as the filter window allows,
// straight into the WAV, which keeps room for its header in front. At the stop only the tail
// (about 100 ms) is resampled and the header written, so the stop costs the same whatever the
// length. The bytes and the outcome are those of finish_recording over the whole recording.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/recording.h"

struct RecordingStream {
  struct State;
  struct Release {
    void operator()(State* s) const;
  };
  std::unique_ptr<State, Release> state;
};

// A new recording of interleaved samples at the device's rate and channel count.
RecordingStream start_recording_stream(uint32_t sample_rate, uint16_t channels);
// Appends `count` interleaved samples (a chunk may end inside a frame).
void add_to_recording(RecordingStream& stream, const int16_t* samples, size_t count);
// Interleaved samples taken so far.
uint64_t recorded_samples(const RecordingStream& stream);

// What the capture's teardown at stop hands over.
struct StreamedRecording {
  std::optional<RecordingStream> stream;  // none: no capture, no collector, or it failed
  uint32_t sample_rate = TARGET_SAMPLE_RATE;
  uint16_t channels = 1;
  float duration_secs = 0.0f;  // from the stream start to the stop; 0 without a start time
};

// Too short (no samples, or < 0.3 s), silent, or the 16 kHz WAV: finish_recording's outcome for
// the same samples. The stream is used up.
RecordingOutcome finish_recording(StreamedRecording audio);
