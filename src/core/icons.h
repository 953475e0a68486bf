// Pictures of the tray: the tray icon drawn pixel by pixel for each dictation state, the eight
// embedded menu icons (PNG, decoded here), and the pixel conversions the Win32 edge needs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// 8-bit RGBA, rows top to bottom.
struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4
  const uint8_t* at(uint32_t x, uint32_t y) const { return &pixels[(size_t{y} * width + x) * 4]; }
};

constexpr uint32_t TRAY_ICON_SIZE = 64;

// "recording" red, "transcribing" blue, "idle" and any other text green (exact comparison).
Rgb tray_disc_colour(std::string_view tray_state);
// A disc of radius 28 with a white microphone (capsule, stem, base); transparent outside.
RgbaImage make_tray_icon_pixels(std::string_view tray_state);

// The menu icons, in the order they are loaded at start-up.
enum class MenuIcon { MicIdle, MicRecording, Key, Keyboard, Clipboard, Tools, Info, Exit };
constexpr size_t MENU_ICON_COUNT = 8;
// File name under src/res/icons/ ("mic_idle.png" ...).
const char* menu_icon_file(MenuIcon icon);

// PNG bytes to 8-bit RGBA; nothing when the bytes are not a PNG it can decode.
std::optional<RgbaImage> decode_png(const uint8_t* data, size_t size);

// Area-average resampling of straight (not premultiplied) RGBA, weighting colour by alpha.
RgbaImage scale_rgba(const RgbaImage& src, uint32_t width, uint32_t height);

// The conversions below keep the image's top-down row order.
// BGRA with straight alpha, for CreateIcon's colour bits.
std::vector<uint8_t> to_bgra(const RgbaImage& img);
// BGRA with premultiplied alpha, for AlphaBlend.
std::vector<uint8_t> to_bgra_premultiplied(const RgbaImage& img);
// CreateIcon's AND mask: 1 bit per pixel, set where the pixel is fully transparent, rows padded
// to 16 bits.
std::vector<uint8_t> icon_and_mask(const RgbaImage& img);
