// The settings window's fourteen icon textures and the decoding of their embedded PNG files
// (icons.cpp).
#pragma once
#include <array>
#include <optional>
#include <string_view>

#include "core/icons.h"
#include "ui/settings_system.h"

// The fourteen textures, in this order (names as registered).
struct SettingsIcons {
  TextureId tab_key = nullptr;       // "tab_key" 48x48
  TextureId tab_keyboard = nullptr;  // "tab_keyboard" 48x48
  TextureId tab_general = nullptr;   // "tab_general" 48x48
  TextureId tab_about = nullptr;     // "tab_about" 48x48
  TextureId ui_check = nullptr;      // 32x32 from here on
  TextureId ui_sound = nullptr;
  TextureId ui_bell = nullptr;
  TextureId ui_rocket = nullptr;
  TextureId ui_link = nullptr;
  TextureId ui_globe = nullptr;
  TextureId ui_mic = nullptr;
  TextureId ui_toggle = nullptr;
  TextureId ui_moon = nullptr;
  TextureId ui_sun = nullptr;
};
inline constexpr std::array<const char*, 14> SETTINGS_ICON_NAMES = {
    "tab_key", "tab_keyboard", "tab_general", "tab_about", "ui_check", "ui_sound", "ui_bell",
    "ui_rocket", "ui_link", "ui_globe", "ui_mic", "ui_toggle", "ui_moon", "ui_sun"};

// RgbaImage (core/icons.h): width, height, RGBA row by row.
// The embedded PNG as straight RGBA (the window icon); nothing when it does not decode.
std::optional<RgbaImage> decode_png_straight(std::string_view png_bytes);
// The same, premultiplied by alpha with rounding ((t + t / 256) / 256, t = c * a + 128): the
// textures' form.
std::optional<RgbaImage> decode_png_image(std::string_view png_bytes);
