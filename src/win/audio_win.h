// Microphone capture on WASAPI: shared mode, event-driven, initialised with the endpoint's own
// mix format and converted by core/capture. The device enumerator is made once per process (at
// start-up with audio_prewarm, or by the first recording); the device is chosen anew at every
// record start.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "core/app_event.h"
#include "core/capture.h"
#include "core/config.h"

// The process's WASAPI backend (active capture endpoints with their friendly names, the
// system's default capture endpoint).
AudioBackend& wasapi_backend();

// Makes the device enumerator on a thread of its own so that the first record start does not
// pay for it. Returns at once; calling it again does nothing.
void audio_prewarm();

// The record start's capture side with the current settings: nothing on success, else the
// French error text ("Aucun périphérique d'entrée audio (microphone) trouvé." ...). The
// maximum-length callback logs, notifies and posts Stop through `events`.
std::optional<std::string> start_recording_capture(const Config& settings, CaptureState& capture,
                                                   const EventSender& events);
// At stop: the recording, rate, channels and duration for finish_recording.
StreamedRecording stop_recording_capture(CaptureState& capture);
// At cancel: the samples are discarded.
void cancel_recording_capture(CaptureState& capture);

// Input-device names for the settings window (never fails; empty without devices).
std::vector<std::string> list_input_device_names();
