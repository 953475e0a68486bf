// The outside hosts the program talks to or opens, in one place so that a deployment can change them.
#pragma once

// The Velis speech service (transcription and model list).
#define PARLORA_SPEECH_SERVICE_ORIGIN "https://api.velis.fr"
// The product web site (update manifest, product page).
#define PARLORA_WEB_SITE_ORIGIN "https://parlora.fr"
// The Velis service's web console, where agents create their keys.
#define PARLORA_KEY_CONSOLE_ORIGIN "https://playground.velis.fr"

constexpr const char* DEFAULT_API_URL = PARLORA_SPEECH_SERVICE_ORIGIN "/v1/audio/transcriptions";
constexpr const char* BUILTIN_MODELS_URL = PARLORA_SPEECH_SERVICE_ORIGIN "/v1/models";
constexpr const char* WEB_SITE_URL = PARLORA_WEB_SITE_ORIGIN "/";
constexpr const char* UPDATE_MANIFEST_URL = PARLORA_WEB_SITE_ORIGIN "/version.json";
constexpr const char* KEY_CONSOLE_URL = PARLORA_KEY_CONSOLE_ORIGIN "/";
constexpr const char* KEY_TUTORIAL_URL = PARLORA_WEB_SITE_ORIGIN "/#tuto-cle";
// How the service's tokens begin (shown in the key tab's steps).
constexpr const char* API_KEY_PREFIX = "vls-";
// The version, from the build (CMake's project version).
#ifndef PARLORA_VERSION
#error "PARLORA_VERSION comes from the build (parlora_core's definitions)"
#endif
constexpr const char* PARLORA_VERSION_TEXT = PARLORA_VERSION;
