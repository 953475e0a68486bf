// The settings window's embedded PNG icons turned into pixels: straight RGBA for the window icon,
// premultiplied RGBA for the textures (the GL back end blends with premultiplied colour).
// stb_image does the decoding, through core/icons.h (its one compiled copy).
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/icons.h"
#include "ui/settings_app.h"

namespace {

// c × a / 255 rounded to the nearest integer, without a division by 255.
uint8_t premultiply(uint8_t c, uint8_t a) {
  const uint32_t t = uint32_t{c} * a + 128;
  return static_cast<uint8_t>((t + t / 256) / 256);
}

}  // namespace

std::optional<RgbaImage> decode_png_straight(std::string_view png_bytes) {
  return decode_png(reinterpret_cast<const uint8_t*>(png_bytes.data()), png_bytes.size());
}

std::optional<RgbaImage> decode_png_image(std::string_view png_bytes) {
  std::optional<RgbaImage> img = decode_png_straight(png_bytes);
  if (!img) return std::nullopt;
  for (size_t i = 0; i + 3 < img->pixels.size(); i += 4) {
    uint8_t* p = &img->pixels[i];
    const uint8_t a = p[3];
    if (a == 255) continue;
    if (a == 0) {
      p[0] = p[1] = p[2] = 0;
      continue;
    }
    for (int c = 0; c < 3; ++c) p[c] = premultiply(p[c], a);
  }
  return img;
}
