/*
 * Checks the tray icon drawn in code, the menu pictures stored as PNG files, and the conversions
 * that turn RGBA pixels into other sizes and layouts. Expected pixels are written out as literals
 * or worked out again from the geometry, then compared through a small pixel type that prints
 * itself on failure. The PNG tests read the pictures from the source tree, so that tree must be
 * reachable when the tests run. The drawn tray icon also serves as input for the scaling and mask
 * tests, so a change to its shape affects those as well.
 */
#include "core/icons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::filesystem::path icons_dir() {
  std::string here = __FILE__;  // .../tests/native/icons_test.cpp
#ifdef _WIN32
  if (!here.empty() && here[0] == '/') {  // the MinGW build runs under Wine: Linux paths are on Z:
    for (char& c : here)
      if (c == '/') c = '\\';
    here = "Z:" + here;
  }
#endif
  // The three steps up remove the file name, "native" and "tests", which leaves the project root.
  return std::filesystem::path(here).parent_path().parent_path().parent_path() / "src" / "res" / "icons";
}

// A file that cannot be opened gives an empty vector and no error, so callers check for that
// first. Binary mode keeps Windows from altering line-end bytes inside a PNG.
std::vector<uint8_t> read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

struct Px {
  uint8_t r, g, b, a;
  bool operator==(const Px& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};
Px px(const RgbaImage& img, int x, int y) {
  const uint8_t* p = img.at(x, y);
  return {p[0], p[1], p[2], p[3]};
}
// Without the casts the stream would print uint8_t values as characters.
std::ostream& operator<<(std::ostream& os, const Px& p) {
  return os << "(" << int(p.r) << "," << int(p.g) << "," << int(p.b) << "," << int(p.a) << ")";
}

TEST(TrayIcon, DiscColourByExactStateText) {
  // Only the exact lower-case words "recording" and "transcribing" change the colour; any other
  // text, empty or capitalised, gives the idle green.
  struct Case {
    const char* state;
    Px disc;
  } cases[] = {{"idle", {46, 204, 113, 255}},        {"", {46, 204, 113, 255}},
               {"Idle", {46, 204, 113, 255}},        {"Recording", {46, 204, 113, 255}},
               {"recording", {231, 76, 60, 255}},    {"transcribing", {41, 128, 185, 255}}};
  for (const Case& c : cases) {
    RgbaImage img = make_tray_icon_pixels(c.state);
    ASSERT_EQ(img.width, 64u);
    ASSERT_EQ(img.height, 64u);
    ASSERT_EQ(img.pixels.size(), 64u * 64 * 4);
    EXPECT_EQ(px(img, 32, 4), c.disc) << c.state;   // d = 28: still the disc
    EXPECT_EQ(px(img, 36, 40), c.disc) << c.state;  // beside the stem
  }
}

TEST(TrayIcon, MicrophoneAndEdgePixels) {
  const Px white{255, 255, 255, 255}, clear{0, 0, 0, 0}, green{46, 204, 113, 255};
  RgbaImage img = make_tray_icon_pixels("idle");
  // The centre is (32, 32) and the radius 28. The capsule fills columns 26 to 38 and rows 16 to 34
  // with square corners, and the base fills columns 24 to 40 and rows 43 to 47. Each pair of rows
  // sits just inside and just outside an edge.
  struct Case {
    int x, y;
    Px want;
  } cases[] = {
      {32, 32, white}, {32, 4, green},  {32, 3, clear},  {24, 45, white}, {31, 40, white}, {36, 40, green},
      {26, 16, white}, {38, 16, white}, {25, 16, green}, {39, 16, green}, {26, 15, green},  // capsule corners
      {30, 44, white}, {34, 44, white}, {29, 44, white},  // base row 44 spans |dx| <= 8
      {33, 35, white}, {35, 35, green},                   // stem below the capsule
      {24, 47, white}, {40, 47, white}, {23, 47, green}, {32, 48, green},
      {0, 0, clear},   {63, 63, clear}, {4, 32, green},  {3, 32, clear},  {60, 32, green}, {61, 32, clear},
  };
  for (const Case& c : cases) EXPECT_EQ(px(img, c.x, c.y), c.want) << c.x << "," << c.y;

  // Every pixel is one of the three: fully transparent (all bytes 0), disc, or white.
  int white_count = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      Px p = px(img, x, y);
      const int dx = x - 32, dy = y - 32;
      // The edge itself belongs to the disc: (32, 4) gives 784, equal to 28 * 28, while (3, 32)
      // gives 841 and is clear. There are no half-transparent edge pixels.
      const bool inside = dx * dx + dy * dy <= 28 * 28;
      EXPECT_EQ(p.a != 0, inside) << x << "," << y;
      EXPECT_TRUE(p == clear || p == green || p == white) << x << "," << y;
      // Adds 1 for each white pixel. The parts are 247, 40 and 85 pixels, 372 in all, so a stray
      // or doubly drawn area shows up even where no single pixel is listed.
      white_count += p == white;
    }
  // Capsule 13 x 19, stem rows 35-42 (5 wide), base 17 x 5 (rows 43-47), stem overlapping neither.
  EXPECT_EQ(white_count, 13 * 19 + 5 * 8 + 17 * 5);
}

TEST(MenuIcons, EmbeddedPngsDecodeToTheirColours) {
  // Each picture's most common saturated colour has the hue of its subject.
  struct Case {
    MenuIcon icon;
    const char* file;
    double hue_lo, hue_hi;
  } cases[] = {
      {MenuIcon::MicIdle, "mic_idle.png", 120, 160},     {MenuIcon::MicRecording, "mic_recording.png", 0, 15},
      {MenuIcon::Key, "key.png", 40, 60},                {MenuIcon::Keyboard, "keyboard.png", 195, 215},
      {MenuIcon::Clipboard, "clipboard.png", 195, 215},  {MenuIcon::Tools, "tools.png", 270, 300},
      {MenuIcon::Info, "info.png", 180, 195},            {MenuIcon::Exit, "exit.png", 0, 15},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(menu_icon_file(c.icon), c.file);
    std::vector<uint8_t> bytes = read_file(icons_dir() / c.file);
    ASSERT_FALSE(bytes.empty()) << (icons_dir() / c.file).string();
    std::optional<RgbaImage> img = decode_png(bytes.data(), bytes.size());
    ASSERT_TRUE(img) << c.file;
    EXPECT_EQ(img->width, 32u);
    EXPECT_EQ(img->height, 32u);
    ASSERT_EQ(img->pixels.size(), 32u * 32 * 4);
    std::map<uint32_t, int> counts;
    int transparent = 0;
    for (size_t i = 0; i < img->pixels.size(); i += 4) {
      const uint8_t* p = &img->pixels[i];
      if (p[3] == 0) ++transparent;
      // The spread between strongest and weakest channel is near zero for greys, so outlines,
      // white and shadows drop out of the count.
      const int chroma = std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
      // Only fully opaque pixels count, which leaves out blended edges. The three channels are
      // packed into one number as the map key.
      if (p[3] == 255 && chroma > 50) ++counts[(p[0] << 16) | (p[1] << 8) | p[2]];  // saturated only
    }
    EXPECT_GT(transparent, 0) << c.file;
    uint32_t top = 0;
    int best = 0;
    // The map runs in ascending key order and the comparison is strict, so a tie goes to the
    // smaller packed colour.
    for (auto& [rgb, n] : counts)
      if (n > best) best = n, top = rgb;
    const double r = (top >> 16) / 255.0, g = ((top >> 8) & 255) / 255.0, b = (top & 255) / 255.0;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    // Must come before the hue: with no saturated pixel the colour would stay black and mx - mn
    // would be zero. Any counted colour has a spread above 50.
    ASSERT_GT(best, 100) << c.file;
    // The usual hue formula in degrees, chosen by the strongest channel. For (46, 204, 113) that
    // is green: 60 * (67 / 158 + 2), about 145.
    double h = mx == r ? 60 * std::fmod((g - b) / (mx - mn), 6.0) : mx == g ? 60 * ((b - r) / (mx - mn) + 2)
                                                                             : 60 * ((r - g) / (mx - mn) + 4);
    // Reds with more blue than green come out negative, for instance (255, 0, 10) at about -2,
    // which becomes 358.
    if (h < 0) h += 360;
    EXPECT_GE(h, c.hue_lo) << c.file;
    EXPECT_LE(h, c.hue_hi) << c.file;
  }
}

TEST(MenuIcons, BrokenPngIsRefused) {
  std::vector<uint8_t> good = read_file(icons_dir() / "key.png");
  // Makes sure that the 40-byte copy below is a real cut and does not read past the end of the
  // file's bytes.
  ASSERT_GT(good.size(), 60u);
  std::vector<uint8_t> truncated(good.begin(), good.begin() + 40);
  const uint8_t text[] = "not a png at all";
  EXPECT_FALSE(decode_png(truncated.data(), truncated.size()));
  EXPECT_FALSE(decode_png(text, sizeof text));
  EXPECT_FALSE(decode_png(nullptr, 0));
  // The pointer leads to a valid picture, but the given size of zero must decide.
  EXPECT_FALSE(decode_png(good.data(), 0));
}

TEST(PixelConversions, ScaleAveragesAndKeepsTransparentColourOut) {
  // 2x2 -> 1x1: one transparent black pixel must not darken the opaque red ones.
  RgbaImage src{2, 2, {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 0, 0}};
  RgbaImage one = scale_rgba(src, 1, 1);
  // Alpha is the plain average, 3 * 255 / 4 = 191. Colour is weighted by alpha, so the transparent
  // pixel adds nothing and red stays 255.
  EXPECT_EQ(px(one, 0, 0), (Px{255, 0, 0, 191}));

  RgbaImage same = scale_rgba(src, 2, 2);
  EXPECT_EQ(same.pixels, src.pixels);

  // 32 -> 16 halves each side; a 3:2 reduction spreads the weight.
  RgbaImage tray = make_tray_icon_pixels("recording");
  // Each result pixel covers a 4x4 block. (8, 6) covers columns 32 to 35 and rows 24 to 27, all
  // capsule; (4, 8) covers columns 16 to 19 and rows 32 to 35, all disc.
  RgbaImage small = scale_rgba(tray, 16, 16);
  EXPECT_EQ(px(small, 0, 0).a, 0);
  EXPECT_EQ(px(small, 8, 6), (Px{255, 255, 255, 255}));  // inside the capsule
  EXPECT_EQ(px(small, 4, 8), (Px{231, 76, 60, 255}));

  RgbaImage row{3, 1, {0, 0, 0, 255, 255, 255, 255, 255, 90, 90, 90, 255}};
  // Each result pixel covers one and a half source pixels, so the white one in the middle is
  // shared equally between both.
  RgbaImage two = scale_rgba(row, 2, 1);
  EXPECT_EQ(px(two, 0, 0), (Px{85, 85, 85, 255}));   // (0 * 1 + 255 * 0.5) / 1.5
  EXPECT_EQ(px(two, 1, 0), (Px{145, 145, 145, 255}));  // (255 * 0.5 + 90) / 1.5
}

TEST(PixelConversions, BgraPremultipliedAndAndMask) {
  RgbaImage img{2, 1, {200, 100, 50, 128, 10, 20, 30, 0}};
  EXPECT_EQ(to_bgra(img), (std::vector<uint8_t>{50, 100, 200, 128, 30, 20, 10, 0}));
  // Each channel becomes value * alpha / 255: 200 * 128 / 255 gives 100. The transparent pixel
  // loses its colour here, while to_bgra keeps it.
  EXPECT_EQ(to_bgra_premultiplied(img), (std::vector<uint8_t>{25, 50, 100, 128, 0, 0, 0, 0}));

  RgbaImage tray = make_tray_icon_pixels("idle");
  // One bit per pixel, leftmost pixel in the highest bit, with 1 meaning transparent.
  std::vector<uint8_t> mask = icon_and_mask(tray);
  ASSERT_EQ(mask.size(), 8u * 64);  // 64 bits a row, already a multiple of 16
  EXPECT_EQ(mask[0], 0xFF);         // the corner is transparent
  // Row 32: transparent for columns 0-3 and 61-63, the disc in between.
  EXPECT_EQ(mask[32 * 8 + 0], 0xF0);
  // The last byte holds columns 56 to 63, so the clear columns 61 to 63 are its three low bits.
  EXPECT_EQ(mask[32 * 8 + 7], 0x07);
  for (int i = 1; i < 7; ++i) EXPECT_EQ(mask[32 * 8 + i], 0x00);

  // 20 pixels need 20 bits, and rows are padded to a multiple of 16, so the row takes 4 bytes. The
  // 12 padding bits stay 0.
  RgbaImage odd{20, 1, std::vector<uint8_t>(20 * 4, 0)};
  EXPECT_EQ(icon_and_mask(odd), (std::vector<uint8_t>{0xFF, 0xFF, 0xF0, 0x00}));
}

}  // namespace
