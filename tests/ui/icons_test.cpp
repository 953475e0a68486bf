// The settings window's icons: the premultiplication of the textures, the straight form of the
// window icon, broken data, and the fourteen embedded pictures themselves.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/assets.h"
#include "ui/settings_app.h"
#include "ui/stb_png_write.h"

namespace {

// Four single bytes in RGBA order without padding, so a vector of these can be handed to the
// encoder as raw image rows.
struct Px {
  uint8_t r, g, b, a;
};

// An RGBA PNG of `width` x rows holding `pixels` row by row.
std::string make_png(int width, const std::vector<Px>& pixels) {
  std::string out;
  // The pixel count must be a multiple of the width, because a remainder would be cut off: 8
  // pixels at width 4 give 2 rows. The encoder's callback appends, so the output may arrive in
  // several pieces.
  const int height = static_cast<int>(pixels.size()) / width;
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size); },
      &out, width, height, 4, pixels.data(), width * 4);
  return out;
}

std::vector<uint8_t> bytes_of(const std::vector<Px>& pixels) {
  std::vector<uint8_t> v;
  for (const Px& p : pixels) v.insert(v.end(), {p.r, p.g, p.b, p.a});
  return v;
}

TEST(UiIcons, PremultipliesByAlphaWithRounding) {
  const std::vector<Px> in = {{255, 0, 0, 128},   {200, 100, 50, 0}, {10, 20, 30, 255}, {255, 255, 255, 1},
                              {128, 64, 3, 64},   {1, 1, 1, 254},    {0, 0, 0, 0},      {255, 128, 127, 255}};
  // At alpha 64, 128 gives 32.1 and becomes 32, 64 gives 16.1 and becomes 16, and 3 gives 0.75 and
  // becomes 1. Alpha 0 clears the colour, and alpha 255 leaves it unchanged.
  const std::vector<Px> want = {{128, 0, 0, 128}, {0, 0, 0, 0},    {10, 20, 30, 255}, {1, 1, 1, 1},
                                {32, 16, 1, 64},  {1, 1, 1, 254}, {0, 0, 0, 0},      {255, 128, 127, 255}};
  std::optional<RgbaImage> img = decode_png_image(make_png(4, in));
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 4u);
  EXPECT_EQ(img->height, 2u);
  EXPECT_EQ(img->pixels, bytes_of(want));
}

TEST(UiIcons, PremultiplicationIsRoundedProductForEveryColourAndAlpha) {
  // Row a, column c holds colour c at alpha a: every pair once.
  std::vector<Px> in;
  for (int a = 0; a < 256; ++a)
    for (int c = 0; c < 256; ++c) in.push_back({uint8_t(c), uint8_t(255 - c), uint8_t(c / 2), uint8_t(a)});
  std::optional<RgbaImage> img = decode_png_image(make_png(256, in));
  ASSERT_TRUE(img);
  ASSERT_EQ(img->pixels.size(), in.size() * 4);
  int wrong = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    const Px& p = in[i];
    const uint8_t* got = &img->pixels[i * 4];
    const uint8_t src[3] = {p.r, p.g, p.b};
    for (int k = 0; k < 3; ++k) {
      // Integer form of the rounded quotient: for colour 3 at alpha 64, (384 + 255) / 510 is 1,
      // while for colour 1 at alpha 127, (254 + 255) / 510 is 0.
      const int want = (2 * src[k] * p.a + 255) / 510;  // c * a / 255, halves rounded up
      // The counter rises only on a mismatch, and only the first four are printed, so a broken
      // formula does not flood the log with up to 196608 messages. The total is checked at the
      // end.
      if (got[k] != want && ++wrong < 5) ADD_FAILURE() << "c " << int(src[k]) << " a " << int(p.a) << ": " << int(got[k]);
    }
    if (got[3] != p.a) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
}

TEST(UiIcons, StraightFormKeepsColours) {
  // The second pixel tells the two decoders apart: at alpha 0 the straight form keeps 200, 100,
  // 50, where the premultiplied form gives zeros.
  const std::vector<Px> in = {{255, 0, 0, 128}, {200, 100, 50, 0}, {10, 20, 30, 255}, {7, 8, 9, 1}};
  std::optional<RgbaImage> img = decode_png_straight(make_png(2, in));
  ASSERT_TRUE(img);
  EXPECT_EQ(img->pixels, bytes_of(in));
}

TEST(UiIcons, BrokenPngGivesNothing) {
  const std::string good = make_png(2, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}});
  std::string flipped = good;
  flipped[good.size() / 2] ^= 0x55;  // inside the compressed data
  // The cases are no data, text, the 8-byte PNG signature alone, a file cut in half and one with a
  // changed byte. Both decoders must return nothing rather than a partial picture.
  const std::string cases[] = {"", "not a png", good.substr(0, 8), good.substr(0, good.size() / 2), flipped};
  for (const std::string& c : cases) {
    EXPECT_FALSE(decode_png_image(c)) << c.size();
    EXPECT_FALSE(decode_png_straight(c)) << c.size();
  }
}

TEST(UiIcons, EmbeddedIconsDecodeAtTheirSizesWithTransparency) {
  for (const char* name : SETTINGS_ICON_NAMES) {
    SCOPED_TRACE(name);
    const std::string_view png = embedded_icon_png(name);
    ASSERT_FALSE(png.empty());
    std::optional<RgbaImage> img = decode_png_image(png);
    ASSERT_TRUE(img);
    // Names starting with "tab_" are 48 pixels square and the others 32, so an icon's name decides
    // the size its picture must have.
    const uint32_t size = std::string_view(name).substr(0, 4) == "tab_" ? 48 : 32;
    EXPECT_EQ(img->width, size);
    EXPECT_EQ(img->height, size);
    // Each pixel raises exactly one of the three counters, chosen by its alpha: 0, 255 or anything
    // between.
    int clear = 0, opaque = 0, partial = 0;
    for (size_t i = 0; i < img->pixels.size(); i += 4) {
      const uint8_t a = img->pixels[i + 3];
      (a == 0 ? clear : a == 255 ? opaque : partial)++;
      // Premultiplied: no colour channel above its alpha.
      for (int k = 0; k < 3; ++k) ASSERT_LE(img->pixels[i + k], a);
    }
    EXPECT_GT(clear, 0);        // a transparent background
    EXPECT_GT(opaque, 40);      // a picture
    EXPECT_GT(partial, 10);     // antialiased edges
  }
}

}  // namespace
