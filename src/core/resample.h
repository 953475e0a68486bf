// Resampling of a mono recording to 16 kHz.
#pragma once
#include <cstdint>
#include <vector>

// Linear interpolation below 16 kHz, a Hann-windowed sinc low-pass (cut-off 7200 Hz, weights
// normalised per output) above. Same output as the reference for integer ratios (32, 48, 96 kHz...),
// within 1 on every sample for the others.
std::vector<int16_t> resample_to_16k(const std::vector<int16_t>& mono, uint32_t input_rate);
// The direct form, one sine and cosine per tap: the oracle of the fast one.
std::vector<int16_t> resample_to_16k_reference(const std::vector<int16_t>& mono, uint32_t input_rate);
