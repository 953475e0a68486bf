// The WAV writer.
#include "core/wav.h"

#include <cstring>

#include "core/recording.h"

// Builds a complete WAV file in memory. encode_wav sizes one buffer for header and samples,
// write_wav_header fills the first 44 bytes and put_samples the rest. Header numbers are stored
// byte by byte, low byte first, so they come out alike on any host. The two lower functions write
// through bare pointers, so their caller must provide the room.
void write_wav_header(uint8_t* p, uint32_t data_bytes) {
  auto put32 = [&](size_t at, uint32_t v) {
    for (int b = 0; b < 4; ++b) p[at + b] = static_cast<uint8_t>(v >> (8 * b));
  };
  auto put16 = [&](size_t at, uint16_t v) {
    p[at] = static_cast<uint8_t>(v);
    p[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  std::memcpy(p, "RIFF", 4);
  put32(4, 0);
  std::memcpy(p + 8, "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);
  put16(22, 1);
  put32(24, TARGET_SAMPLE_RATE);
  put32(28, TARGET_SAMPLE_RATE * 2);
  put16(32, 2);
  put16(34, 16);
  std::memcpy(p + 36, "data", 4);
  put32(40, 0);
  // The sizes last, once the samples are known.
  put32(4, 36 + data_bytes);
  put32(40, data_bytes);
}

void put_samples(uint8_t* dst, const int16_t* s, size_t count) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // An empty vector may hand over a null pointer, which memcpy must not get even for zero bytes.
  if (count) std::memcpy(dst, s, count * 2);
#else
  for (size_t i = 0; i < count; ++i) {
    dst[2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(s[i]));
    dst[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(s[i]) >> 8);
  }
#endif
}

std::vector<uint8_t> encode_wav(const std::vector<int16_t>& samples) {
  // One second is 16000 samples: data_bytes is 32000, the buffer 32044 bytes, and the RIFF size 36
  // + 32000 = 32036, the file less its first 8 bytes.
  const uint32_t data_bytes = static_cast<uint32_t>(samples.size() * 2);
  std::vector<uint8_t> wav(WAV_HEADER_BYTES + size_t{data_bytes});
  write_wav_header(wav.data(), data_bytes);
  put_samples(wav.data() + WAV_HEADER_BYTES, samples.data(), samples.size());
  return wav;
}
