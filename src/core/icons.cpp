/*
 * Draws the tray icon from plain geometry, decodes PNG bytes through stb_image, and turns RGBA
 * images into other sizes and into the byte layouts Win32 expects. No state is shared: each
 * function returns a new value, so a picture can go from decode_png through scale_rgba to one of
 * the conversions. Scaling has to happen on the straight-alpha image, since scale_rgba weights
 * colour by alpha itself, and premultiplying comes last.
 */
#include "core/icons.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// The one place that compiles stb_image: PNG only, no stdio.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

Rgb tray_disc_colour(std::string_view tray_state) {
  if (tray_state == "recording") return {231, 76, 60};
  if (tray_state == "transcribing") return {41, 128, 185};
  return {46, 204, 113};
}

RgbaImage make_tray_icon_pixels(std::string_view tray_state) {
  const Rgb disc = tray_disc_colour(tray_state);
  RgbaImage img{TRAY_ICON_SIZE, TRAY_ICON_SIZE, std::vector<uint8_t>(TRAY_ICON_SIZE * TRAY_ICON_SIZE * 4, 0)};
  for (int row = 0; row < 64; ++row) {
    for (int col = 0; col < 64; ++col) {
      // Offsets count from pixel (32, 32), so the disc spans 4 to 60 on both axes; a pixel at
      // exactly 28 still belongs to it.
      const int dx = col - 32, dy = row - 32;
      const float d = std::sqrt(static_cast<float>(dx * dx + dy * dy));
      if (d > 28.0f) continue;  // transparent
      const int adx = std::abs(dx);
      // The rectangles share row 34 and rows 43 to 44, which keeps the microphone in one piece.
      // Their farthest corners lie about 17 from the centre (capsule top: 16 up, 6 across), well
      // inside the disc.
      const bool white = (row >= 16 && row <= 34 && adx <= 6) ||  // capsule
                         (row >= 34 && row <= 44 && adx <= 2) ||  // stem
                         (row >= 43 && row <= 47 && adx <= 8);    // base
      uint8_t* p = &img.pixels[(size_t(row) * 64 + col) * 4];
      if (white) {
        p[0] = p[1] = p[2] = 255;
      } else {
        p[0] = disc.r, p[1] = disc.g, p[2] = disc.b;
      }
      p[3] = 255;
    }
  }
  return img;
}

const char* menu_icon_file(MenuIcon icon) {
  switch (icon) {
    case MenuIcon::MicIdle: return "mic_idle.png";
    case MenuIcon::MicRecording: return "mic_recording.png";
    case MenuIcon::Key: return "key.png";
    case MenuIcon::Keyboard: return "keyboard.png";
    case MenuIcon::Clipboard: return "clipboard.png";
    case MenuIcon::Tools: return "tools.png";
    case MenuIcon::Info: return "info.png";
    case MenuIcon::Exit: return "exit.png";
  }
  return "";
}

std::optional<RgbaImage> decode_png(const uint8_t* data, size_t size) {
  // stb_image takes the length as an int, so a larger size is refused before the cast could turn
  // it negative.
  if (!data || size == 0 || size > 0x7fffffff) return std::nullopt;
  int w = 0, h = 0, n = 0;
  // The final 4 forces four channels whatever the PNG holds, which is why the copy below may read
  // w * h * 4 bytes. `n` only receives the file's own channel count.
  stbi_uc* px = stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &n, 4);
  if (!px) return std::nullopt;
  RgbaImage img{static_cast<uint32_t>(w), static_cast<uint32_t>(h), {}};
  img.pixels.assign(px, px + size_t(w) * size_t(h) * 4);
  stbi_image_free(px);
  return img;
}

RgbaImage scale_rgba(const RgbaImage& src, uint32_t width, uint32_t height) {
  RgbaImage out{width, height, std::vector<uint8_t>(size_t{width} * height * 4, 0)};
  if (src.width == 0 || src.height == 0 || width == 0 || height == 0) return out;
  // Source pixels per target pixel. From 3 wide to 2, sx is 1.5: target 0 covers source pixel 0
  // fully and half of pixel 1.
  const double sx = double(src.width) / width, sy = double(src.height) / height;
  for (uint32_t y = 0; y < height; ++y) {
    const double y0 = y * sy, y1 = (y + 1) * sy;
    for (uint32_t x = 0; x < width; ++x) {
      const double x0 = x * sx, x1 = (x + 1) * sx;
      double acc[4] = {0, 0, 0, 0}, area = 0;
      for (uint32_t yy = uint32_t(y0); yy < src.height && yy < y1; ++yy) {
        const double wy = std::min<double>(yy + 1, y1) - std::max<double>(yy, y0);
        for (uint32_t xx = uint32_t(x0); xx < src.width && xx < x1; ++xx) {
          const double wx = std::min<double>(xx + 1, x1) - std::max<double>(xx, x0);
          const double w = wx * wy;
          if (w <= 0) continue;
          const uint8_t* p = src.at(xx, yy);
          // Colour counts in proportion to alpha, so hidden colours do not bleed into edges:
          // opaque red averaged with transparent black gives (255, 0, 0, 128), not a dark red.
          const double a = p[3] / 255.0;
          for (int c = 0; c < 3; ++c) acc[c] += p[c] * a * w;
          acc[3] += a * w;
          area += w;
        }
      }
      uint8_t* q = &out.pixels[(size_t{y} * width + x) * 4];
      // A fully transparent result keeps its zeros; dividing by acc[3] would be a division by
      // zero.
      if (area <= 0 || acc[3] <= 0) continue;
      for (int c = 0; c < 3; ++c) q[c] = uint8_t(std::lround(std::clamp(acc[c] / acc[3], 0.0, 255.0)));
      q[3] = uint8_t(std::lround(std::clamp(acc[3] / area * 255.0, 0.0, 255.0)));
    }
  }
  return out;
}

std::vector<uint8_t> to_bgra(const RgbaImage& img) {
  std::vector<uint8_t> out(img.pixels.size());
  for (size_t i = 0; i + 3 < img.pixels.size(); i += 4) {
    out[i] = img.pixels[i + 2];
    out[i + 1] = img.pixels[i + 1];
    out[i + 2] = img.pixels[i];
    out[i + 3] = img.pixels[i + 3];
  }
  return out;
}

std::vector<uint8_t> to_bgra_premultiplied(const RgbaImage& img) {
  std::vector<uint8_t> out = to_bgra(img);
  for (size_t i = 0; i + 3 < out.size(); i += 4) {
    const unsigned a = out[i + 3];
    // Adding 127 rounds to nearest: colour 200 at alpha 128 gives 25727 / 255 = 100.
    for (int c = 0; c < 3; ++c) out[i + c] = uint8_t((out[i + c] * a + 127) / 255);
  }
  return out;
}

std::vector<uint8_t> icon_and_mask(const RgbaImage& img) {
  // Bytes per row, in whole 16-bit words: 17 pixels need 4 bytes. The leftmost pixel is the
  // highest bit, so x = 10 sets 0x20 in byte 1.
  const size_t stride = ((img.width + 15) / 16) * 2;
  std::vector<uint8_t> mask(stride * img.height, 0);
  for (uint32_t y = 0; y < img.height; ++y)
    for (uint32_t x = 0; x < img.width; ++x)
      if (img.at(x, y)[3] == 0) mask[y * stride + x / 8] |= uint8_t(0x80 >> (x % 8));
  return mask;
}
