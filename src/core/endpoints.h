// The two outside hosts the program talks to, in one place so that a deployment can change them.
#pragma once

// The Velis speech service (transcription and model list).
#define PARLORA_SPEECH_SERVICE_ORIGIN "https://api.velis.fr"
// The product web site (update manifest, product page).
#define PARLORA_WEB_SITE_ORIGIN "https://parlora.fr"

constexpr const char* DEFAULT_API_URL = PARLORA_SPEECH_SERVICE_ORIGIN "/v1/audio/transcriptions";
constexpr const char* BUILTIN_MODELS_URL = PARLORA_SPEECH_SERVICE_ORIGIN "/v1/models";
constexpr const char* WEB_SITE_URL = PARLORA_WEB_SITE_ORIGIN "/";
constexpr const char* UPDATE_MANIFEST_URL = PARLORA_WEB_SITE_ORIGIN "/version.json";
constexpr const char* PARLORA_VERSION_TEXT = "3.1.0";
