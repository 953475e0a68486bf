// Contrast of the controls whose fill is faint against what they sit on: the check boxes and the
// page's scroll bar, in both themes, measured on the colours that reach the draw lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ui/settings_fixture.h"

namespace {

using Kind = ui::TraceEntry::Kind;

// Relative luminance and contrast ratio as WCAG 2 defines them, for 0xRRGGBB.
double luminance(uint32_t rgb) {
  auto channel = [](uint32_t c) {
    const double s = c / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel((rgb >> 16) & 0xff) + 0.7152 * channel((rgb >> 8) & 0xff) + 0.0722 * channel(rgb & 0xff);
}
double contrast(uint32_t a, uint32_t b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::string hex(uint32_t rgb) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%06x", rgb);
  return buf;
}

// The opaque vertices of the last frame's draw data within `r` (and up to `slack` px around it).
std::vector<ImDrawVert> vertices_in(const ImRect& r, float slack) {
  std::vector<ImDrawVert> out;
  const ImDrawData* dd = ImGui::GetDrawData();
  for (int l = 0; dd && l < dd->CmdListsCount; ++l)
    for (const ImDrawVert& v : dd->CmdLists[l]->VtxBuffer) {
      if (((v.col >> IM_COL32_A_SHIFT) & 0xff) != 0xff) continue;
      if (v.pos.x < r.Min.x - slack || v.pos.x > r.Max.x + slack || v.pos.y < r.Min.y - slack ||
          v.pos.y > r.Max.y + slack)
        continue;
      out.push_back(v);
    }
  return out;
}
uint32_t rgb_of(const ImDrawVert& v) {
  return (((v.col >> IM_COL32_R_SHIFT) & 0xff) << 16) | (((v.col >> IM_COL32_G_SHIFT) & 0xff) << 8) |
         ((v.col >> IM_COL32_B_SHIFT) & 0xff);
}
std::set<uint32_t> colours_drawn_in(const ImRect& r, float slack = 0.5f) {
  std::set<uint32_t> out;
  for (const ImDrawVert& v : vertices_in(r, slack)) out.insert(rgb_of(v));
  return out;
}
// A 1-px line drawn around a rectangle of whole coordinates runs along pixel centres and shows in
// its full colour; half a pixel off, anti-aliasing spreads it over two pixels at about half
// strength each.
bool whole(float v) { return v == std::floor(v); }

struct Contrast : uitest::SettingsFixture {
  explicit Contrast(ImVec2 display = ImVec2(980, 2400)) : SettingsFixture(display) {}

  void open_general(const char* theme) {
    fake.stored.theme = theme;
    open(SettingsTab::General);
    fake.run_workers();
    frame();
    frame();
  }
  // The innermost traced frame (a card) around `r`.
  const ui::TraceEntry* card_around(const ImRect& r) const {
    const ui::TraceEntry* card = nullptr;
    for (const ui::TraceEntry* f : driver->find_all(Kind::Frame))
      if (f->fill && f->rect.Contains(r) && (!card || card->rect.Contains(f->rect))) card = f;
    return card;
  }
};

// Every check box of the General page, unchecked, with and without the pointer on it: an edge in
// the palette's colour is drawn around the box and stands 3:1 against the card.
TEST_F(Contrast, UncheckedBoxesHaveAnEdgeOfThreeToOneOnTheirCard) {
  for (const char* theme : {"dark", "light"}) {
    for (bool hovered : {false, true}) {
      SCOPED_TRACE(std::string(theme) + (hovered ? ", hovered" : ""));
      fake.stored.format_punctuation = fake.stored.restore_clipboard = fake.stored.floating_indicator = false;
      fake.stored.sound_feedback = fake.stored.show_notifications = fake.stored.autostart = false;
      open_general(theme);
      const ThemePalette p = theme_palette(theme);
      const std::vector<const ui::TraceEntry*> boxes = driver->find_all(Kind::Checkbox);
      ASSERT_EQ(boxes.size(), 7u);  // six behaviour rows and the manual model entry
      for (size_t i = 0; i < boxes.size(); ++i) {
        if (hovered) {
          driver->move_mouse(ImVec2(driver->find_all(Kind::Checkbox)[i]->rect.Min.x + 4,
                                    driver->find_all(Kind::Checkbox)[i]->rect.GetCenter().y));
          frame();
          frame();
        }
        const ui::TraceEntry* box = driver->find_all(Kind::Checkbox)[i];
        SCOPED_TRACE(box->text);
        EXPECT_FALSE(box->selected);
        const float side = box->rect.GetHeight();  // the square, left of any visible label
        const ImRect square(box->rect.Min, ImVec2(box->rect.Min.x + side, box->rect.Max.y));
        const ui::TraceEntry* card = card_around(square);
        ASSERT_NE(card, nullptr);
        ASSERT_TRUE(box->border.has_value());
        EXPECT_EQ(*box->border, p.switch_edge);
        const std::set<uint32_t> drawn = colours_drawn_in(square, 1.0f);
        EXPECT_EQ(drawn.count(*box->border), 1u) << "no edge " << hex(*box->border) << " drawn in the box";
        // Its outline runs along whole pixels: the traced edge rectangle has whole coordinates, so
        // the 1-px line lies on pixel centres.
        const ui::TraceEntry* outline = nullptr;
        for (const ui::TraceEntry* f : driver->find_all(Kind::Frame))
          if (!f->fill && f->border == box->border && f->rect.Overlaps(square)) outline = f;
        ASSERT_NE(outline, nullptr);
        EXPECT_TRUE(whole(outline->rect.Min.x) && whole(outline->rect.Min.y) && whole(outline->rect.Max.x) &&
                    whole(outline->rect.Max.y))
            << "edge at x " << outline->rect.Min.x << ".." << outline->rect.Max.x << ", y " << outline->rect.Min.y << ".."
            << outline->rect.Max.y;
        EXPECT_TRUE(outline->rect.Contains(square));
        EXPECT_GE(contrast(*box->border, *card->fill), 3.0)
            << hex(*box->border) << " on " << hex(*card->fill) << ": " << contrast(*box->border, *card->fill);
      }
    }
  }
}

// The General page overflows the opening size; its scroll bar's grab, idle, under the pointer
// and held, stands 3:1 against the scroll bar's track and against the page.
struct ScrollBarContrast : Contrast {
  ScrollBarContrast() : Contrast(ImVec2(980, 720)) {}

  ImGuiWindow* page_window() const {
    for (ImGuiWindow* w : driver->context()->Windows)
      if (std::string_view(w->Name).rfind("##settings/##page", 0) == 0) return w;
    return nullptr;
  }
};

TEST_F(ScrollBarContrast, GrabStandsOutOfItsTrackAndThePageInEveryState) {
  enum class State { Idle, Hovered, Held };
  for (const char* theme : {"dark", "light"}) {
    for (State state : {State::Idle, State::Hovered, State::Held}) {
      SCOPED_TRACE(std::string(theme) + " state " + std::to_string(static_cast<int>(state)));
      open_general(theme);
      const ThemePalette p = theme_palette(theme);
      ImGuiWindow* page = page_window();
      ASSERT_NE(page, nullptr);
      ASSERT_TRUE(page->ScrollbarY) << "the page does not scroll";
      const ImRect bar = ImGui::GetWindowScrollbarRect(page, ImGuiAxis_Y);
      const ImVec2 on_grab(bar.GetCenter().x, bar.Min.y + 6);  // the grab sits at the top
      driver->move_mouse(state == State::Idle ? ImVec2(490, 360) : on_grab);
      if (state == State::Held) driver->mouse_button(true);
      frame();
      frame();
      const uint32_t grab = state == State::Idle      ? p.scrollbar_grab
                            : state == State::Hovered ? p.scrollbar_grab_hovered
                                                      : p.accent;
      // The cards end where the bar begins: the corners of their borders are left out.
      std::set<uint32_t> drawn = colours_drawn_in(ImRect(bar.Min.x + 2, bar.Min.y, bar.Max.x, bar.Max.y));
      ASSERT_EQ(drawn.erase(grab), 1u) << "grab " << hex(grab) << " not drawn in the scroll bar";
      ASSERT_EQ(drawn.size(), 1u) << "one track colour besides the grab";
      const uint32_t track = *drawn.begin();
      EXPECT_GE(contrast(grab, track), 3.0) << hex(grab) << " on " << hex(track) << ": " << contrast(grab, track);
      EXPECT_GE(contrast(grab, p.page), 3.0)
          << hex(grab) << " on the page " << hex(p.page) << ": " << contrast(grab, p.page);
      if (state == State::Held) driver->mouse_button(false);
      frame();
    }
  }
}

}  // namespace
