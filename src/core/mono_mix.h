// Several channels averaged down to one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Frames averaged with truncation toward zero; a short last frame is averaged over its own count.
std::vector<int16_t> mix_to_mono(const std::vector<int16_t>& interleaved, uint16_t channels);
