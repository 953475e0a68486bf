// The 16 kHz mono 16-bit PCM WAV the speech service is sent.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t WAV_HEADER_BYTES = 44;

// 44-byte header (PCM, 16000 Hz, mono, 16-bit) followed by the samples, little-endian.
std::vector<uint8_t> encode_wav(const std::vector<int16_t>& samples_16k);
// The header alone, for `data_bytes` bytes of samples, at p[0..44).
void write_wav_header(uint8_t* p, uint32_t data_bytes);
// Samples as two bytes each, little-endian.
void put_samples(uint8_t* dst, const int16_t* s, size_t count);
