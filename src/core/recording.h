// The recording end, run on the main thread at stop: the too-short and silence tests, the mono
// mix, the resampling to 16 kHz and the WAV bytes the speech service is sent.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

constexpr float MIN_RECORDING_SECS = 0.3f;
constexpr uint32_t SILENCE_PEAK = 150;
constexpr double SILENCE_RMS = 40.0;
constexpr uint32_t TARGET_SAMPLE_RATE = 16000;
constexpr size_t WAV_HEADER_BYTES = 44;

// What the event loop logs and shows for each way out (the notifications are always shown, at
// level "normal", with the title RECORDING_NOTICE_TITLE).
inline constexpr const char* RECORDING_NOTICE_TITLE = "Parlora";
inline constexpr const char* TOO_SHORT_LOG = "Audio trop court ou vide. Annulation.";  // INFO
inline constexpr const char* TOO_SHORT_BODY = "Enregistrement trop court.";
inline constexpr const char* SILENT_LOG = "Signal audio silencieux détecté. Annulation.";  // WARN
inline constexpr const char* SILENT_BODY = "Aucun son détecté (vérifiez que votre microphone n'est pas muet).";
inline constexpr const char* WAV_NOTICE_TITLE = "Transcription Velis";  // level "low", when notifications are on

// "Audio capturé : 1.23s (45678 octets). Envoi à Velis..." (INFO)
std::string wav_log_line(float duration_secs, size_t wav_bytes);
// "Traitement de 1.2s d'audio via whisper-large-v3..."
std::string wav_notice_body(float duration_secs, const std::string& model);

// What the capture's teardown at stop hands over.
struct RecordedAudio {
  std::optional<std::vector<int16_t>> samples;  // interleaved; none: no capture, no collector, or it failed
  uint32_t sample_rate = TARGET_SAMPLE_RATE;
  uint16_t channels = 1;
  float duration_secs = 0.0f;  // from the stream start to the stop; 0 without a start time
};

struct RecordingOutcome {
  enum class Kind { Wav, TooShort, Silent };
  Kind kind = Kind::TooShort;
  std::vector<uint8_t> wav;    // Wav only
  float duration_secs = 0.0f;  // Wav only
};

// Too short (no samples, or < 0.3 s), silent (peak < 150 and RMS < 40.0), or the 16 kHz WAV.
RecordingOutcome finish_recording(RecordedAudio audio);

// Frames averaged with truncation toward zero; a short last frame is averaged over its own count.
std::vector<int16_t> mix_to_mono(const std::vector<int16_t>& interleaved, uint16_t channels);

struct SilenceStats {
  uint32_t peak = 0;  // |-32768| counts as 32768
  double rms = 0.0;
};
SilenceStats silence_stats(const std::vector<int16_t>& mono);
bool is_silent(const SilenceStats& s);

// Linear interpolation below 16 kHz, a Hann-windowed sinc low-pass (cut-off 7200 Hz, weights
// normalised per output) above. Same output as the reference for integer ratios (32, 48, 96 kHz...),
// within 1 on every sample for the others.
std::vector<int16_t> resample_to_16k(const std::vector<int16_t>& mono, uint32_t input_rate);
// The direct form, one sine and cosine per tap: the oracle of the fast one.
std::vector<int16_t> resample_to_16k_reference(const std::vector<int16_t>& mono, uint32_t input_rate);

// 44-byte header (PCM, 16000 Hz, mono, 16-bit) followed by the samples, little-endian.
std::vector<uint8_t> encode_wav(const std::vector<int16_t>& samples_16k);
