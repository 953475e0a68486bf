// The two resamplers over a plain mono list; the kernels are in resample_kernels.h.
#include "core/resample.h"

#include "core/resample_kernels.h"

using namespace resample_kernels;

// Brings a whole mono list to 16 kHz, either weight by weight or through resample_fast, with input
// that needs no conversion returned as it is.
std::vector<int16_t> resample_to_16k_reference(const std::vector<int16_t>& x, uint32_t rate) {
  if (rate == 0 || rate == TARGET_SAMPLE_RATE || x.empty()) return x;
  const double ratio = static_cast<double>(rate) / 16000.0;
  if (rate < TARGET_SAMPLE_RATE) return upsample_linear(x, ratio);
  return downsample_direct(x, make_kernel(x.size(), rate));
}

std::vector<int16_t> resample_to_16k(const std::vector<int16_t>& x, uint32_t rate) {
  if (rate == 0 || rate == TARGET_SAMPLE_RATE || x.empty()) return x;
  const uint64_t m = output_length(x.size(), static_cast<double>(rate) / 16000.0);
  std::vector<int16_t> out(static_cast<size_t>(m));
  // Parts may arrive from several threads; each writes its own range of the presized `out`, so no
  // lock is needed.
  resample_fast(PlainSource{x.data(), x.size()}, rate, m, [&](uint64_t at, const int16_t* s, size_t count) {
    std::memcpy(out.data() + at, s, count * sizeof(int16_t));
  });
  return out;
}
