// The mono mix of an interleaved recording.
#include "core/mono_mix.h"

#include <cstddef>

std::vector<int16_t> mix_to_mono(const std::vector<int16_t>& s, uint16_t channels) {
  // Also keeps a channel count of zero away from the divisions below.
  if (channels < 2) return s;
  const size_t c = channels;
  // Rounded up: 7 samples in 3 channels make 3 frames, 2 of them full.
  const size_t frames = (s.size() + c - 1) / c;
  std::vector<int16_t> out(frames);
  const size_t full = s.size() / c;
  if (c == 2) {
    const int16_t* p = s.data();
    for (size_t f = 0; f < full; ++f) out[f] = static_cast<int16_t>((int32_t{p[2 * f]} + int32_t{p[2 * f + 1]}) / 2);
  } else {
    for (size_t f = 0; f < full; ++f) {
      int32_t sum = 0;
      for (size_t k = 0; k < c; ++k) sum += s[f * c + k];
      // The divisor is cast to signed because dividing by a size_t would turn a negative sum into
      // a huge unsigned value.
      out[f] = static_cast<int16_t>(sum / static_cast<int32_t>(c));
    }
  }
  if (full < frames) {
    const size_t start = full * c;
    int32_t sum = 0;
    for (size_t k = start; k < s.size(); ++k) sum += s[k];
    out[full] = static_cast<int16_t>(sum / static_cast<int32_t>(s.size() - start));
  }
  return out;
}
