// The recording end: the too-short and silence tests, the mono mix, the resampling to 16 kHz
// and the WAV bytes the speech service is sent. The stop path does this work while recording
// (recording_stream.h); finish_recording does it over a whole recording at once, with the
// same result.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/mono_mix.h"
#include "core/resample.h"
#include "core/silence.h"
#include "core/wav.h"

constexpr float MIN_RECORDING_SECS = 0.3f;
constexpr uint32_t TARGET_SAMPLE_RATE = 16000;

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

// A whole recording at once (the batch form's input; the capture hands over a StreamedRecording).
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
