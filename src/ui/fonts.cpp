// The settings window's fonts: DejaVu Sans and DejaVu Sans Bold, embedded, baked at every text
// size the window uses (times the DPI scale), over the characters the window can show.
#include <array>
#include <cmath>
#include <cstdio>

#include "ui/assets.h"
#include "ui/toolkit.h"

namespace ui {
namespace {

constexpr size_t SIZE_COUNT = sizeof(TEXT_SIZES) / sizeof(TEXT_SIZES[0]);
std::array<ImFont*, SIZE_COUNT * 2> g_fonts{};

// French text and what users paste into history entries and prompts: Latin-1, Latin
// Extended-A (œ Œ ...), general punctuation (’ « » … – — •, nbsp variants, ‰ ‹ ›), the euro sign,
// arrows, and the symbols the window itself draws: ▮ ▯ ● ★ ⚠ ✓ ✔, and U+FFFD for invalid text.
const ImWchar GLYPH_RANGES[] = {
    0x0020, 0x00FF,  // Basic Latin + Latin-1 Supplement
    0x0100, 0x017F,  // Latin Extended-A
    0x0192, 0x0192,  // ƒ
    0x02C6, 0x02C7,  // ˆ ˇ
    0x02DC, 0x02DC,  // ˜
    0x2000, 0x206F,  // General Punctuation
    0x20AC, 0x20AC,  // €
    0x2122, 0x2122,  // ™
    0x2190, 0x2193,  // ← ↑ → ↓
    0x2212, 0x2212,  // −
    0x25A0, 0x25CF,  // geometric shapes: ■ □ ▮ ▯ ▶ ● ...
    0x2605, 0x2606,  // ★ ☆
    0x26A0, 0x26A0,  // ⚠
    0x2713, 0x2718,  // ✓ ✔ ✕ ✖ ✗ ✘
    0xFFFD, 0xFFFD,  // replacement character
    0,
};

size_t size_index(float size) {
  size_t best = 0;
  for (size_t i = 1; i < SIZE_COUNT; ++i)
    if (std::fabs(TEXT_SIZES[i] - size) < std::fabs(TEXT_SIZES[best] - size)) best = i;
  return best;
}

ImFont* add_font(ImFontAtlas& atlas, bool bold, float size, float dpi_scale) {
  const std::string_view data = embedded_font(bold);
  ImFontConfig cfg;
  cfg.FontDataOwnedByAtlas = false;  // static data of the program
  std::snprintf(cfg.Name, sizeof cfg.Name, "DejaVu Sans%s %.1f", bold ? " Bold" : "", static_cast<double>(size));
  return atlas.AddFontFromMemoryTTF(const_cast<char*>(data.data()), static_cast<int>(data.size()),
                                    size * dpi_scale, &cfg, GLYPH_RANGES);
}

}  // namespace

void build_fonts(ImFontAtlas& atlas, float dpi_scale) {
  g_fonts.fill(nullptr);
  const size_t body = size_index(BODY_SIZE);
  // The first font added is the atlas's default.
  g_fonts[body * 2] = add_font(atlas, false, TEXT_SIZES[body], dpi_scale);
  for (size_t i = 0; i < SIZE_COUNT; ++i)
    for (int strong = 0; strong < 2; ++strong) {
      ImFont*& slot = g_fonts[i * 2 + static_cast<size_t>(strong)];
      if (!slot) slot = add_font(atlas, strong != 0, TEXT_SIZES[i], dpi_scale);
    }
}

ImFont* font(float size, bool strong) {
  ImFont* f = g_fonts[size_index(size) * 2 + (strong ? 1 : 0)];
  return f ? f : ImGui::GetFont();
}

}  // namespace ui
