// The layout layer over Dear ImGui: measured items laid out by rows and columns, frames drawn
// behind their content through draw-list splitters, custom-drawn buttons, ImGui's own check
// boxes, combo boxes and text fields styled by the theme. Runs on the UI thread only.
#include "ui/toolkit.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>

#include "imgui_stdlib.h"
#include "ui/toolkit_detail.h"

namespace ui {
namespace {

float g_scale = 1.0f;
// Kept in logical pixels; the layout code converts it with px at each use, while ImGui's
// ItemSpacing holds the converted value.
float g_spacing = 8.0f;
// Not owned. Null turns tracing off.
std::vector<TraceEntry>* g_trace = nullptr;
FrameInput g_input;
// This and the switch edge below start with the dark theme's values, so controls drawn before a
// theme is applied still have usable colours.
ImU32 g_field_fill = IM_COL32(28, 28, 28, 255);
uint32_t g_switch_edge = 0x888888;

// A rectangle of a window that bounds the width of what is laid out in it.
struct Region {
  // A region counts only while this window is the current one; see region_right.
  ImGuiWindow* window = nullptr;
  float right = 0.0f;
  float indent_backup = 0.0f;
  bool moves_indent = false;
};
// A stack: begin_frame and begin_region push, end_frame and end_region pop, so the calls must nest
// strictly.
std::vector<Region> g_regions;

// What begin_frame must remember until end_frame: where the frame started, how far right it
// reaches, and the window's content extent before it.
struct OpenFrame {
  FrameStyle style;
  ImGuiWindow* window = nullptr;
  ImVec2 start;
  float right = 0.0f;
  ImVec2 content_start;
  ImVec2 max_backup;
  ImDrawListSplitter splitter;
};
// One splitter per nesting level, kept between frames so their buffers are reused.
std::vector<std::unique_ptr<OpenFrame>> g_frames;
// Number of frames now open. Entries of g_frames at or above this index are idle and wait to be
// reused.
size_t g_frame_depth = 0;

ImGuiWindow* current_window() { return GImGui->CurrentWindow; }

// The right limit, in screen coordinates, of what is laid out now. Inside a popup, tooltip or
// child window opened from a region, the top entry belongs to another window, so ImGui's own
// content limit applies instead.
float region_right() {
  ImGuiWindow* w = current_window();
  if (!g_regions.empty() && g_regions.back().window == w) return g_regions.back().right;
  return ImGui::GetContentRegionMaxAbs().x;
}

// Clamped at 0, because the cursor may already stand to the right of the limit and a negative
// width would upset the measuring code.
float available_width() { return std::max(0.0f, region_right() - current_window()->DC.CursorPos.x); }

// Moves the window's indent so that new lines start at `x` (screen); returns the former indent.
float indent_to(float x) {
  // ImGui starts a new line at Pos.x + Indent.x + ColumnsOffset.x, and this solves that for the
  // indent: with the window at 100, no column offset and x = 116, the indent becomes 16.
  ImGuiWindow* w = current_window();
  const float backup = w->DC.Indent.x;
  w->DC.Indent.x = x - w->Pos.x - w->DC.ColumnsOffset.x;
  return backup;
}

void trace(TraceEntry::Kind kind, std::string text, const ImRect& rect, uint32_t text_color = 0,
           std::optional<uint32_t> fill = std::nullopt, std::optional<uint32_t> border = std::nullopt,
           float size = 0.0f, bool strong = false, bool enabled = true, bool selected = false, ImGuiID id = 0) {
  // Leaves before filling the entry, so that drawing without a sink pays little for tracing.
  if (!g_trace) return;
  TraceEntry e;
  e.kind = kind;
  e.text = std::move(text);
  e.rect = rect;
  e.color = text_color;
  e.fill = fill;
  e.border = border;
  e.size = size;
  e.strong = strong;
  e.enabled = enabled;
  e.selected = selected;
  e.id = id;
  g_trace->push_back(std::move(e));
}

// Colours through ImGui so that a disabled scope dims them; 0 is the theme's text colour.
ImU32 text_col(uint32_t rgb) { return rgb == 0 ? ImGui::GetColorU32(ImGuiCol_Text) : ImGui::GetColorU32(color(rgb)); }

// Measures with the same font and size that draw_text uses. The width is rounded up to a whole
// pixel, 40.2 to 41, so that text wrapped again at its measured width does not break a line that
// had just fitted. A wrap width of 0 means no wrapping; line breaks in the text still count.
ImVec2 text_size(const Text& t, float wrap_width) {
  ImFont* f = font(t.size, t.strong);
  ImVec2 s = f->CalcTextSizeA(px(t.size), FLT_MAX, wrap_width, t.text.data(), t.text.data() + t.text.size());
  s.x = IM_FLOOR(s.x + 0.99999f);
  return s;
}

// Draws at the size text_size measured. The optional clip is (left, top, right, bottom) in screen
// coordinates and is applied by ImGui to the glyphs, without pushing a clip rectangle on the draw
// list.
void draw_text(ImDrawList* dl, const Text& t, ImVec2 pos, float wrap_width, const ImVec4* clip = nullptr) {
  if (t.text.empty()) return;
  ImFont* f = font(t.size, t.strong);
  const float size = px(t.size);
  const ImU32 col = text_col(t.color);
  const char* s = t.text.data();
  const char* end = s + t.text.size();
  if (wrap_width <= 0.0f) {
    dl->AddText(f, size, pos, col, s, end, 0.0f, clip);
    return;
  }
  // ImGui 1.86 emits every glyph of a wrapped text, also the lines far below the clip rectangle,
  // so a long text (a 64 KiB server answer) overflows the draw list's 16-bit indices. Wrapped
  // text goes line by line here, the same way ImGui measures it, and only visible lines are drawn.
  const ImVec4 area = clip ? *clip : dl->_CmdHeader.ClipRect;
  // The word-wrap function works with the font's baked size, so it needs the ratio of the wanted
  // size to that.
  const float scale = size / f->FontSize;
  // The loop ends with the text or at the first line that would start below the visible area,
  // whichever comes first; y moves by one text height per line, also for lines skipped above the
  // area.
  for (float y = pos.y; s < end && y <= area.w; y += size) {
    const char* eol = f->CalcWordWrapPositionA(scale, s, end, wrap_width);
    // ImGui's wrap search runs on past a line break, starting its width count again there, so the
    // line is cut at the first break found inside the range.
    if (const void* nl = std::memchr(s, '\n', static_cast<size_t>(eol - s))) eol = static_cast<const char*>(nl);
    // Without this the position would stay where it is and the loop would emit empty lines down to
    // the bottom of the area.
    if (eol == s && *s != '\n') {  // not even one character fits: show one anyway
      unsigned int c = 0;
      eol = s + std::max(1, ImTextCharFromUtf8(&c, s, end));
    }
    if (y + size >= area.y) dl->AddText(f, size, ImVec2(pos.x, y), col, s, eol, 0.0f, clip);
    s = eol;
    // Only the break itself is skipped, so blanks that open the next line of the text stay visible
    // as indentation.
    if (s < end && *s == '\n') {
      ++s;
      continue;
    }
    while (s < end && (*s == ' ' || *s == '\t')) ++s;  // a wrap swallows the blanks after it
    // A line break right after the swallowed blanks belongs to the same wrap; taken separately it
    // would show as an extra empty line.
    if (s < end && *s == '\n') ++s;
  }
}

void hand_if_hovered(bool hovered) {
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
}

// Positions of a sequence of measured items along x; gaps add only their own length.
struct Placed {
  // The measured size, and the offset from the left end of the sequence rather than a screen
  // position.
  ImVec2 size;
  float x = 0.0f;
};

// Places items left to right, offering each what is left of max_width. With spacing 8 and px one
// to one, an item of 30, a gap of 10 and an item of 20 give offsets 0, 38 and 48 and used = 68:
// spacing follows an item that has a successor, never a gap.
std::vector<Placed> place_sequence(const std::vector<Item>& items, float max_width, float& used, float& height) {
  const float sp = px(g_spacing);
  std::vector<Placed> out(items.size());
  float x = 0.0f;
  height = 0.0f;
  for (size_t i = 0; i < items.size(); ++i) {
    const Item& it = items[i];
    ImVec2 s = it.gap >= 0.0f ? ImVec2(px(it.gap), 0.0f) : it.measure(std::max(0.0f, max_width - x));
    out[i] = {s, x};
    x += s.x;
    if (it.gap < 0.0f && i + 1 < items.size()) x += sp;
    height = std::max(height, s.y);
  }
  used = x;
  return out;
}

// Draws an item, moving ImGui's cursor to its corner first (ImGui's own widgets start there).
void draw_item(const Item& it, const ImRect& r) {
  // Gaps only take up room, and an item without a draw function is allowed.
  if (it.gap >= 0.0f || !it.draw) return;
  ImGui::SetCursorScreenPos(r.Min);
  it.draw(r);
}

// Ends an immediate piece of layout: the cursor goes below `rect` (plus the item spacing).
void advance_below(const ImRect& rect) {
  // The cursor is put back first because drawing the items has moved it. ItemSize then extends the
  // window's content by the rectangle and starts a new line at the current indent.
  ImGui::SetCursorScreenPos(rect.Min);
  ImGui::ItemSize(rect.GetSize());
}

}  // namespace

namespace detail {
void set_field_fill(ImU32 fill) { g_field_fill = fill; }
ImU32 field_fill() { return g_field_fill; }
void set_switch_edge(uint32_t rgb) { g_switch_edge = rgb; }
uint32_t switch_edge() { return g_switch_edge; }
}  // namespace detail

// ---- Scale, colours, trace ------------------------------------------------------------------

void set_scale(float dpi_scale) { g_scale = dpi_scale > 0.0f ? dpi_scale : 1.0f; }
float scale() { return g_scale; }

// Splits 0xRRGGBB into bytes and adds full opacity: 0x3584e4 gives red 0x35, green 0x84, blue
// 0xe4. Bits above the lowest 24 are ignored.
ImU32 color(uint32_t rgb) { return IM_COL32((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff, 0xff); }

// The caller keeps ownership and must keep the vector alive until another sink or null is set.
// Entries are only appended here, so emptying it between frames is the caller's task.
void set_trace(std::vector<TraceEntry>* sink) { g_trace = sink; }

FrameInput& frame_input() { return g_input; }

// Sets both copies of the spacing: the layout code here reads g_spacing, while ImGui::ItemSize,
// which advance_below relies on, reads ItemSpacing. If they differed, items inside a column and
// separate lines would be spaced unequally.
void set_spacing(float logical_px) {
  g_spacing = logical_px;
  ImGui::GetStyle().ItemSpacing = ImVec2(px(logical_px), px(logical_px));
}
float spacing() { return g_spacing; }

// ---- Items ----------------------------------------------------------------------------------

Item gap(float logical_px) {
  // A gap is recognised by a value of 0 or more, so gap(0) is still a gap: it draws nothing and,
  // unlike an item, is not followed by spacing.
  Item it;
  it.gap = logical_px;
  return it;
}

Item image(TextureId texture, float max_width) {
  Item it;
  // A square of fixed side that ignores the width offered, so it can reach beyond a narrow column.
  it.measure = [max_width](float) { return ImVec2(px(max_width), px(max_width)); };
  it.draw = [texture](const ImRect& r) {
    // Without a texture the place stays empty but is still measured and traced. White passes
    // through GetColorU32 so that a disabled scope dims the picture too.
    if (texture) current_window()->DrawList->AddImage(texture, r.Min, r.Max, ImVec2(0, 0), ImVec2(1, 1),
                                                      ImGui::GetColorU32(IM_COL32_WHITE));
    trace(TraceEntry::Kind::Image, {}, r);
  };
  return it;
}

Item label(Text text, bool wrap) {
  // The text is shared because measure and draw are separate functions, and copies of the item
  // copy both; each then refers to one string.
  auto t = std::make_shared<Text>(std::move(text));
  Item it;
  // At least 1 when wrapping, since 0 would switch wrapping off and give the width of the whole
  // line.
  it.measure = [t, wrap](float max_width) { return text_size(*t, wrap ? std::max(1.0f, max_width) : 0.0f); };
  it.draw = [t, wrap](const ImRect& r) {
    draw_text(current_window()->DrawList, *t, r.Min, wrap ? std::max(1.0f, r.GetWidth()) : 0.0f);
    trace(TraceEntry::Kind::Label, t->text, r, t->color, std::nullopt, std::nullopt, t->size, t->strong);
  };
  return it;
}

namespace {

constexpr std::string_view ELLIPSIS = "…";

// What a one-line label shows in `width`: its first line whole when that fits, else the
// longest start of it (whole characters, blanks at its end dropped) that fits before "…".
std::string elided(const Text& t, float width, bool& cut) {
  const size_t eol = t.text.find_first_of("\r\n");
  const std::string_view line = std::string_view(t.text).substr(0, eol);
  // Cut when a second line exists, even if the first one fits, so the reader can tell that there
  // is more. Without a line break eol is npos and substr has taken the whole text.
  cut = eol != std::string::npos || text_size({std::string(line), t.size, t.strong}, 0.0f).x > width;
  if (!cut) return std::string(line);
  ImFont* f = font(t.size, t.strong);
  const float scale = px(t.size) / f->FontSize;
  // Goes negative when not even the ellipsis fits; the loop then stops at the first character and
  // the result is the ellipsis alone. With a width of 60 and an ellipsis of 10, room is 50, so
  // four characters of 12 are kept and a fifth, reaching 60, is not.
  const float room = width - text_size({std::string(ELLIPSIS), t.size, t.strong}, 0.0f).x;
  const char* s = line.data();
  const char* const end = s + line.size();
  float x = 0.0f;
  while (s < end) {
    unsigned int c = 0;
    const int n = ImTextCharFromUtf8(&c, s, end);
    const float advance = f->GetCharAdvance(static_cast<ImWchar>(c)) * scale;
    if (n <= 0 || x + advance > room) break;
    x += advance;
    s += n;
  }
  std::string_view kept(line.data(), static_cast<size_t>(s - line.data()));
  while (!kept.empty() && (kept.back() == ' ' || kept.back() == '\t')) kept.remove_suffix(1);
  return std::string(kept) + std::string(ELLIPSIS);
}

}  // namespace

Item elided_label(Text text) {
  auto t = std::make_shared<Text>(std::move(text));
  Item it;
  // Claims the full width offered, so an item placed after it in the same row is left with none.
  // The height is that of one line.
  it.measure = [t](float max_width) { return ImVec2(max_width, px(t->size)); };
  it.draw = [t](const ImRect& r) {
    bool cut = false;
    Text shown = *t;
    shown.text = elided(*t, r.GetWidth(), cut);
    // Covers the letters shown rather than the full item, so the tooltip does not open over the
    // empty space to their right.
    const ImRect text_rect(r.Min, ImVec2(r.Min.x + text_size(shown, 0.0f).x, r.Max.y));
    draw_text(current_window()->DrawList, shown, r.Min, 0.0f);
    trace(TraceEntry::Kind::Label, shown.text, text_rect, t->color, std::nullopt, std::nullopt, t->size, t->strong);
    // Registers the rectangle without an id, which is enough for the IsItemHovered call below to
    // refer to this label.
    ImGui::ItemAdd(text_rect, 0);
    if (!cut || !ImGui::IsItemHovered()) return;
    // Just above the label, from its left end, so that it hides nothing of the label's line.
    ImGui::SetNextWindowPos(ImVec2(r.Min.x - ImGui::GetStyle().WindowPadding.x, r.Min.y - px(12)), ImGuiCond_Always,
                            ImVec2(0.0f, 1.0f));
    ImGui::BeginTooltip();
    const float wrap = std::max(px(200), r.GetWidth());
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 size = text_size(*t, wrap);
    draw_text(current_window()->DrawList, *t, origin, wrap);
    // Text put straight into the draw list takes up no layout space, so this reserves it; the
    // tooltip sizes itself by it.
    ImGui::Dummy(size);
    trace(TraceEntry::Kind::Label, t->text, ImRect(origin, ImVec2(origin.x + size.x, origin.y + size.y)), t->color,
          std::nullopt, std::nullopt, t->size, t->strong);
    ImGui::EndTooltip();
  };
  return it;
}

// Stacks items downwards. Measuring stores the sizes and drawing uses them, so measure must run
// first, with the width that will be used; the last measurement wins. Items without a stored size
// are not drawn.
Item column(std::vector<Item> items, bool centred) {
  struct State {
    std::vector<Item> items;
    std::vector<ImVec2> sizes;
  };
  auto st = std::make_shared<State>();
  st->items = std::move(items);
  Item it;
  it.measure = [st, centred](float max_width) {
    const float sp = px(g_spacing);
    st->sizes.assign(st->items.size(), ImVec2(0, 0));
    ImVec2 total(0, 0);
    for (size_t i = 0; i < st->items.size(); ++i) {
      const Item& c = st->items[i];
      // In a column a gap is height, where place_sequence takes the same value as width.
      const ImVec2 s = c.gap >= 0.0f ? ImVec2(0.0f, px(c.gap)) : c.measure(max_width);
      st->sizes[i] = s;
      total.x = std::max(total.x, s.x);
      total.y += s.y;
      if (c.gap < 0.0f && i + 1 < st->items.size()) total.y += sp;
    }
    // Centred in the width the layout gives, not only within its own widest item.
    if (centred) total.x = std::max(total.x, max_width);
    return total;
  };
  it.draw = [st, centred](const ImRect& r) {
    const float sp = px(g_spacing);
    float y = r.Min.y;
    for (size_t i = 0; i < st->items.size() && i < st->sizes.size(); ++i) {
      const ImVec2 s = st->sizes[i];
      // Centring uses the rectangle handed in at drawing, so a column given more room than it
      // measured is still centred.
      const float x = centred ? r.Min.x + (r.GetWidth() - s.x) * 0.5f : r.Min.x;
      draw_item(st->items[i], ImRect(ImVec2(x, y), ImVec2(x + s.x, y + s.y)));
      y += s.y;
      if (st->items[i].gap < 0.0f) y += sp;
    }
  };
  return it;
}

// An item made of items side by side, for nesting a group in a row or column. As in column,
// drawing relies on the offsets stored by the last measure.
Item row_of(std::vector<Item> items) {
  struct State {
    std::vector<Item> items;
    std::vector<Placed> placed;
  };
  auto st = std::make_shared<State>();
  st->items = std::move(items);
  Item it;
  it.measure = [st](float max_width) {
    float used = 0, height = 0;
    st->placed = place_sequence(st->items, max_width, used, height);
    return ImVec2(used, height);
  };
  it.draw = [st](const ImRect& r) {
    for (size_t i = 0; i < st->items.size() && i < st->placed.size(); ++i) {
      const Placed& p = st->placed[i];
      // Centres each item on the row's height: one 16 high in a row of 24 starts 4 below the top.
      const float y = r.Min.y + (r.GetHeight() - p.size.y) * 0.5f;
      draw_item(st->items[i], ImRect(ImVec2(r.Min.x + p.x, y), ImVec2(r.Min.x + p.x + p.size.x, y + p.size.y)));
    }
  };
  return it;
}

namespace {

constexpr float ICON_TEXT_GAP = 4.0f;

// Shared by measuring and drawing so that both agree on the content. The gap counts only when icon
// and text are both present, and the icon is a square whose side also sets the minimum height.
ImVec2 button_content(const ButtonStyle& s, float& icon_w, ImVec2& text_sz) {
  icon_w = s.icon_width > 0.0f ? px(s.icon_width) : 0.0f;
  text_sz = s.text.text.empty() ? ImVec2(0, 0) : text_size(s.text, 0.0f);
  const float gap = icon_w > 0.0f && text_sz.x > 0.0f ? px(ICON_TEXT_GAP) : 0.0f;
  return ImVec2(icon_w + gap + text_sz.x, std::max(icon_w, text_sz.y));
}

ImVec2 button_size(const ButtonStyle& s, float max_width) {
  float icon_w;
  ImVec2 text_sz;
  const ImVec2 content = button_content(s, icon_w, text_sz);
  const ImVec2 pad = ImGui::GetStyle().FramePadding;
  // Padding surrounds the content, but the height does not drop below ImGui's frame height, so
  // buttons with small text line up with fields. The overrides below come in order of strength: an
  // exact size replaces this, and full_width replaces even an exact width.
  ImVec2 size(content.x + pad.x * 2.0f, std::max(content.y + pad.y * 2.0f, ImGui::GetFrameHeight()));
  if (s.exact_size.x > 0.0f) size.x = px(s.exact_size.x);
  if (s.exact_size.y > 0.0f) size.y = px(s.exact_size.y);
  if (s.full_width) size.x = max_width;
  return size;
}

// Registers the button with ImGui, draws it, and calls on_click last.
void draw_button(const ButtonStyle& s, const ImRect& r, const std::function<void()>& on_click) {
  [[maybe_unused]] ImGuiContext& g = *GImGui;
  ImGuiWindow* window = current_window();
  // The id is hashed with the window's id stack, so equal button ids in different IdScopes stay
  // distinct.
  const ImGuiID id = window->GetID(s.id.c_str());
  if (!s.enabled) ImGui::BeginDisabled();
  bool hovered = false, held = false, pressed = false;
  // False when the rectangle is clipped away. Drawing and input are then skipped, but EndDisabled
  // must still match BeginDisabled, and the trace lists the button even when it is out of view.
  const bool visible = ImGui::ItemAdd(r, id);
  if (visible) pressed = ImGui::ButtonBehavior(r, id, &hovered, &held);
  IMGUI_TEST_ENGINE_ITEM_INFO(id, s.text.text.c_str(), g.LastItemData.StatusFlags);
  if (visible) {
    ImDrawList* dl = window->DrawList;
    const float radius = px(s.radius);
    // Hovered and pressed buttons grow by 1 px; a fill of their own keeps its exact colour, a
    // button without one takes the theme's hovered or pressed fill.
    ImRect shape = r;
    // Only the drawn shape grows; the clickable area and the layout keep the measured rectangle,
    // so neighbours do not move.
    if (hovered || held) shape.Expand(px(1.0f));
    if (s.fill)
      dl->AddRectFilled(shape.Min, shape.Max, ImGui::GetColorU32(color(*s.fill)), radius);
    else if (hovered || held)
      dl->AddRectFilled(shape.Min, shape.Max, ImGui::GetColorU32(held ? ImGuiCol_ButtonActive : ImGuiCol_ButtonHovered),
                        radius);
    if (s.border)
      dl->AddRect(shape.Min, shape.Max, ImGui::GetColorU32(color(*s.border)), radius, 0, px(s.border_width));
    float icon_w;
    ImVec2 text_sz;
    const ImVec2 content = button_content(s, icon_w, text_sz);
    // Content wider than the button starts at its left edge instead of running out on both sides,
    // and the clip below cuts the text at the right.
    float x = r.Min.x + std::max(0.0f, (r.GetWidth() - content.x) * 0.5f);
    const float cy = (r.Min.y + r.Max.y) * 0.5f;
    if (icon_w > 0.0f) {
      if (s.icon)
        dl->AddImage(s.icon, ImVec2(x, cy - icon_w * 0.5f), ImVec2(x + icon_w, cy + icon_w * 0.5f), ImVec2(0, 0),
                     ImVec2(1, 1), ImGui::GetColorU32(IM_COL32_WHITE));
      // The icon's room is used up even when there is no texture, so the text does not jump once
      // the picture is available.
      x += icon_w + (text_sz.x > 0.0f ? px(ICON_TEXT_GAP) : 0.0f);
    }
    const ImVec4 clip(r.Min.x, r.Min.y, r.Max.x, r.Max.y);
    draw_text(dl, s.text, ImVec2(IM_FLOOR(x), IM_FLOOR(cy - text_sz.y * 0.5f)), 0.0f, &clip);
    if (s.hand_cursor) hand_if_hovered(hovered);
  }
  if (!s.enabled) ImGui::EndDisabled();
  trace(TraceEntry::Kind::Button, s.text.text, r, s.text.color, s.fill, s.border, s.text.size, s.text.strong, s.enabled,
        false, id);
  // Runs after the disabled scope is closed and drawing is done, so the callback does not inherit
  // the dimming and may change what the next frame shows.
  if (pressed && on_click) on_click();
}

}  // namespace

Item button(ButtonStyle style, std::function<void()> on_click) {
  auto st = std::make_shared<ButtonStyle>(std::move(style));
  auto click = std::make_shared<std::function<void()>>(std::move(on_click));
  Item it;
  it.measure = [st](float max_width) { return button_size(*st, max_width); };
  it.draw = [st, click](const ImRect& r) { draw_button(*st, r, *click); };
  return it;
}

// The item keeps a reference to value, which must outlive its drawing.
Item checkbox(std::string id, bool& value, std::function<void()> on_change, std::string visible_label) {
  // ImGui shows only the part before ## but hashes the whole string, so a changed visible label
  // also changes the control's id.
  auto lbl = std::make_shared<std::string>(visible_label + "##" + id);
  auto shown = std::make_shared<std::string>(visible_label.empty() ? id : visible_label);
  const bool has_label = !visible_label.empty();
  auto change = std::make_shared<std::function<void()>>(std::move(on_change));
  Item it;
  // The body font is pushed because the frame height follows the current font, and drawing below
  // uses the same one. The label adds the inner spacing plus its text without the ## part.
  it.measure = [lbl, has_label](float) {
    ImGui::PushFont(font(BODY_SIZE, false));
    const float sq = ImGui::GetFrameHeight();
    float w = sq;
    if (has_label) w += ImGui::GetStyle().ItemInnerSpacing.x + ImGui::CalcTextSize(lbl->c_str(), nullptr, true).x;
    ImGui::PopFont();
    return ImVec2(w, sq);
  };
  it.draw = [lbl, shown, change, &value](const ImRect& r) {
    ImGui::PushFont(font(BODY_SIZE, false));
    // Checkbox flips value itself, so the trace and the callback further down see the new state.
    const bool changed = ImGui::Checkbox(lbl->c_str(), &value);
    // The box's own fill is faint on the card: a 1-px edge makes an unchecked box visible. It is
    // drawn on whole pixels around the box (whose side need not be whole), so that
    // anti-aliasing does not spread it over two pixels at half strength.
    const uint32_t edge = detail::switch_edge();
    const float side = ImGui::GetFrameHeight();
    const ImVec2 box_min(std::floor(r.Min.x), std::floor(r.Min.y));
    const ImVec2 box_max(std::ceil(r.Min.x + side), std::ceil(r.Min.y + side));
    current_window()->DrawList->AddRect(box_min, box_max, ImGui::GetColorU32(color(edge)), ImGui::GetStyle().FrameRounding,
                                        0, 1.0f);
    trace(TraceEntry::Kind::Frame, {}, ImRect(box_min, box_max), 0, std::nullopt, edge);
    // Still refers to the check box, since drawing the edge goes to the draw list and registers no
    // item.
    hand_if_hovered(ImGui::IsItemHovered());
    const ImGuiID id = ImGui::GetItemID();
    ImGui::PopFont();
    trace(TraceEntry::Kind::Checkbox, *shown, r, 0, std::nullopt, edge, BODY_SIZE, false, true, value, id);
    if (changed && *change) (*change)();
  };
  return it;
}

// The popup function runs inside ImGui's open popup, on each frame it is open, and typically
// submits the choices.
Item combo(std::string id, float width, Text preview, std::function<void()> popup) {
  struct State {
    std::string label;
    Text preview;
    std::function<void()> popup;
  };
  auto st = std::make_shared<State>(State{"##" + id, std::move(preview), std::move(popup)});
  Item it;
  it.measure = [width](float) { return ImVec2(px(width), ImGui::GetFrameHeight()); };
  it.draw = [st](const ImRect& r) {
    [[maybe_unused]] ImGuiContext& g = *GImGui;
    ImGuiWindow* window = current_window();
    // Window and draw list are fetched before BeginCombo, because an open combo makes its popup
    // the current window while the preview belongs on this one.
    ImDrawList* dl = window->DrawList;
    const ImGuiID id = window->GetID(st->label.c_str());
    ImGui::SetNextItemWidth(r.GetWidth());
    const bool open = ImGui::BeginCombo(st->label.c_str(), "");
    [[maybe_unused]] const ImGuiItemStatusFlags flags = g.LastItemData.StatusFlags;
    // Asked by id, since after opening the popup the last item need no longer be the combo.
    const bool hovered = g.HoveredId == id;
    IMGUI_TEST_ENGINE_ITEM_INFO(id, st->preview.text.c_str(), flags);
    // The preview is drawn here, literally, in its own size and colour, left of the arrow.
    const float frame_h = ImGui::GetFrameHeight();
    const ImRect face(r.Min, ImVec2(r.Max.x, r.Min.y + frame_h));
    const ImVec2 ts = text_size(st->preview, 0.0f);
    // The arrow takes a square as wide as the frame is high: a combo 160 wide and 24 high clips
    // its preview 136 from the left. The max keeps the clip from turning inside out on a very
    // narrow combo.
    const ImVec4 clip(face.Min.x, face.Min.y, std::max(face.Min.x, face.Max.x - frame_h), face.Max.y);
    draw_text(dl, st->preview, ImVec2(face.Min.x + ImGui::GetStyle().FramePadding.x, IM_FLOOR(face.Min.y + (frame_h - ts.y) * 0.5f)),
              0.0f, &clip);
    hand_if_hovered(hovered);
    trace(TraceEntry::Kind::Combo, st->preview.text, face, st->preview.color, std::nullopt, std::nullopt, st->preview.size,
          st->preview.strong, true, open, id);
    if (open) {
      if (st->popup) st->popup();
      // ImGui wants EndCombo only when BeginCombo returned true.
      ImGui::EndCombo();
    }
  };
  return it;
}

// Unlike the Item functions this one draws at once, at the cursor, as suits a list in a popup. It
// returns true on the frame of the click.
bool selectable(std::string_view id, const Text& text, bool selected) {
  [[maybe_unused]] ImGuiContext& g = *GImGui;
  ImGui::PushFont(font(text.size, text.strong));
  const std::string lbl = "##" + std::string(id);
  // Read before Selectable, which moves the cursor to the next line; the text is drawn at this
  // spot afterwards.
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::Selectable(lbl.c_str(), selected);
  const ImGuiID item = ImGui::GetItemID();
  const ImRect r(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  IMGUI_TEST_ENGINE_ITEM_INFO(item, text.text.c_str(), g.LastItemData.StatusFlags);
  hand_if_hovered(ImGui::IsItemHovered());
  ImGui::PopFont();
  const ImVec4 clip(r.Min.x, r.Min.y, r.Max.x, r.Max.y);
  draw_text(current_window()->DrawList, text, pos, 0.0f, &clip);
  trace(TraceEntry::Kind::Selectable, text.text, r, text.color, std::nullopt, std::nullopt, text.size, text.strong, true,
        selected, item);
  return clicked;
}

// Edits value in place through a reference, so the string must outlive the item. on_edit runs only
// after the field is finished and the pushed font and styles are popped.
Item text_field(FieldStyle style, std::string& value, std::function<void()> on_edit) {
  auto st = std::make_shared<FieldStyle>(std::move(style));
  auto lbl = std::make_shared<std::string>("##" + st->id);
  auto edit = std::make_shared<std::function<void()>>(std::move(on_edit));
  Item it;
  it.measure = [st](float max_width) {
    ImGui::PushFont(font(BODY_SIZE, false));
    const float h = ImGui::GetFrameHeight();
    ImGui::PopFont();
    // A positive width is fixed; zero or less means the width offered minus that amount, so -90 in
    // 400 leaves 310 (with px one to one) and 0 fills it all.
    const float w = st->width > 0.0f ? px(st->width) : std::max(0.0f, max_width - px(-st->width));
    return ImVec2(w, h);
  };
  it.draw = [st, lbl, edit, &value](const ImRect& r) {
    ImGui::PushFont(font(BODY_SIZE, false));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, detail::field_fill());
    // A 1 px border in the theme's border colour: in the light theme the field is white on a white card.
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    ImGui::SetNextItemWidth(r.GetWidth());
    const ImGuiInputTextFlags flags = st->password ? ImGuiInputTextFlags_Password : ImGuiInputTextFlags_None;
    // Escape leaves the field, and ImGui would then put back the text the field had when it was
    // entered, while the window still counts the typing as unsaved (and a hidden key would be
    // gone unseen). The typed text stays: what ImGui put back is undone.
    std::optional<std::string> typed;
    // Checked before InputText, which handles the key and overwrites value in the same call;
    // afterwards the typed text would be lost.
    if (ImGui::GetActiveID() == ImGui::GetID(lbl->c_str()) &&
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false))
      typed = value;
    bool changed = st->hint.empty() ? ImGui::InputText(lbl->c_str(), &value, flags)
                                    : ImGui::InputTextWithHint(lbl->c_str(), st->hint.c_str(), &value, flags);
    // Put back only if the field has really lost the focus; otherwise value stays as ImGui left
    // it.
    if (typed && ImGui::GetActiveID() != ImGui::GetItemID()) {
      value = std::move(*typed);
      changed = false;  // the text is what it was before this frame
    }
    const ImGuiID id = ImGui::GetItemID();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    ImGui::PopFont();
    trace(TraceEntry::Kind::TextField, st->id, r, 0, std::nullopt, std::nullopt, BODY_SIZE, false, true, false, id);
    if (changed && *edit) (*edit)();
  };
  return it;
}

// A frame around one item. The inner size is known from measuring, so the fill can be drawn first
// and the content over it, without the draw-list channels that begin_frame needs.
Item frame(FrameStyle style, Item inner) {
  struct State {
    FrameStyle style;
    Item inner;
    ImVec2 inner_size;
  };
  auto st = std::make_shared<State>(State{std::move(style), std::move(inner), ImVec2(0, 0)});
  Item it;
  it.measure = [st](float max_width) {
    const FrameStyle& s = st->style;
    const float mx = px(s.margin_left) + px(s.margin_right), my = px(s.margin_top) + px(s.margin_bottom);
    // The margins come off before the inner item is measured and are added to its result, so a
    // wrapping label breaks inside them.
    st->inner_size = st->inner.gap >= 0.0f ? ImVec2(0, 0) : st->inner.measure(std::max(0.0f, max_width - mx));
    return ImVec2(st->inner_size.x + mx, st->inner_size.y + my);
  };
  it.draw = [st](const ImRect& r) {
    const FrameStyle& s = st->style;
    ImDrawList* dl = current_window()->DrawList;
    if (s.fill) dl->AddRectFilled(r.Min, r.Max, ImGui::GetColorU32(color(*s.fill)), px(s.radius));
    if (s.border) dl->AddRect(r.Min, r.Max, ImGui::GetColorU32(color(*s.border)), px(s.radius), 0, px(s.border_width));
    trace(TraceEntry::Kind::Frame, {}, r, 0, s.fill, s.border);
    const ImVec2 min(r.Min.x + px(s.margin_left), r.Min.y + px(s.margin_top));
    draw_item(st->inner, ImRect(min, ImVec2(min.x + st->inner_size.x, min.y + st->inner_size.y)));
  };
  return it;
}

Item custom(float width, float height, std::function<void(const ImRect& rect)> paint, float min_width) {
  auto p = std::make_shared<std::function<void(const ImRect&)>>(std::move(paint));
  Item it;
  it.measure = [width, height, min_width](float max_width) {
    // A positive width is fixed; otherwise the width offered less that amount, but at least
    // min_width, even if that overflows: -20 in 100 with a minimum of 120 gives 120.
    const float w = width > 0.0f ? px(width) : std::max(max_width - px(-width), px(min_width));
    return ImVec2(w, px(height));
  };
  it.draw = [p](const ImRect& r) {
    // Comes before paint, so the painter can ask ImGui whether this rectangle is hovered.
    ImGui::ItemAdd(r, 0);
    if (*p) (*p)(r);
    trace(TraceEntry::Kind::Custom, {}, r);
  };
  return it;
}

// ---- Rows -----------------------------------------------------------------------------------

Row::Row(bool wrap) : wrap_(wrap) {}

Row::~Row() { IM_ASSERT(ended_ && "a row is drawn by end(), never by going out of scope"); }

void Row::add(Item item) { left_.push_back(std::move(item)); }
// The first item added stands furthest right; later ones follow to its left.
void Row::add_right(Item item) { right_.push_back(std::move(item)); }

namespace {

struct RowLayout {
  std::vector<ImRect> left, right;
  float height = 0.0f;
  float left_clip = FLT_MAX;  // left items are clipped here when they run into the right ones
};

// Computes every rectangle without drawing, which lets measure_height and end share it and agree.
// It does call each item's measure, which renews the sizes that nested items keep for drawing.
RowLayout layout_row(const std::vector<Item>& left, const std::vector<Item>& right, bool wrap, ImVec2 origin,
                     float width) {
  const float sp = px(g_spacing);
  const float min_h = ImGui::GetFrameHeight();
  RowLayout out;
  // Left items, in lines when wrapping.
  struct Line {
    // A half-open range of left items, first up to but not including last.
    size_t first, last;
    float height;
  };
  std::vector<ImVec2> lsize(left.size());
  std::vector<ImVec2> lpos(left.size());
  std::vector<Line> lines;
  float x = 0.0f, line_top = 0.0f, line_h = 0.0f;
  size_t line_first = 0;
  float left_end = 0.0f;
  for (size_t i = 0; i < left.size(); ++i) {
    const Item& it = left[i];
    ImVec2 s = it.gap >= 0.0f ? ImVec2(px(it.gap), 0.0f) : it.measure(std::max(0.0f, width - x));
    // With width 200 and spacing 8, an item of 120 puts x at 128, so one of 90 would end at 218
    // and starts a new line. At x = 0 no break is made, so an item wider than the row does not
    // leave an empty line, and gaps do not cause a break.
    if (wrap && x > 0.0f && x + s.x > width && it.gap < 0.0f) {
      lines.push_back({line_first, i, std::max(line_h, min_h)});
      line_top += std::max(line_h, min_h) + sp;
      x = 0.0f;
      line_h = 0.0f;
      line_first = i;
      // It was measured for the rest of the old line; now the full width is available. Nested
      // items also need this call to renew their stored sizes.
      if (it.gap < 0.0f) s = it.measure(width);
    }
    lsize[i] = s;
    lpos[i] = ImVec2(x, line_top);
    x += s.x;
    left_end = std::max(left_end, x);
    if (it.gap < 0.0f && i + 1 < left.size()) x += sp;
    line_h = std::max(line_h, s.y);
  }
  // Closes the last line, and guarantees one line even for a row without left items, which
  // lines.front() below depends on.
  lines.push_back({line_first, left.size(), std::max(line_h, min_h)});
  // With several lines the first is taken as full, which leaves right items a measuring width of
  // 0.
  const float first_line_x_end = lines.size() == 1 ? left_end : width;
  // Right items, from the right edge leftwards, over what the left ones leave.
  std::vector<ImVec2> rsize(right.size());
  std::vector<float> rx(right.size());
  float xr = width;
  const float left_taken = left.empty() ? 0.0f : first_line_x_end + sp;
  float first_h = lines.front().height;
  for (size_t j = 0; j < right.size(); ++j) {
    const Item& it = right[j];
    const ImVec2 s = it.gap >= 0.0f ? ImVec2(px(it.gap), 0.0f) : it.measure(std::max(0.0f, xr - left_taken));
    // Works leftwards: in a width of 300 with spacing 8, items of 60 and 40 get the offsets 240
    // and 192.
    xr -= s.x;
    rsize[j] = s;
    rx[j] = xr;
    if (it.gap < 0.0f && j + 1 < right.size()) xr -= sp;
    first_h = std::max(first_h, s.y);
  }
  // Right items stand on the first line only, so a tall one raises that line and pushes the later
  // ones down.
  lines.front().height = first_h;
  // Line tops again, now that the first line's height is known.
  std::vector<float> tops(lines.size());
  float top = 0.0f;
  for (size_t l = 0; l < lines.size(); ++l) {
    tops[l] = top;
    top += lines[l].height + (l + 1 < lines.size() ? sp : 0.0f);
  }
  out.height = top;
  out.left.resize(left.size());
  for (size_t l = 0; l < lines.size(); ++l)
    for (size_t i = lines[l].first; i < lines[l].last; ++i) {
      const float y = origin.y + tops[l] + (lines[l].height - lsize[i].y) * 0.5f;
      out.left[i] = ImRect(ImVec2(origin.x + lpos[i].x, y), ImVec2(origin.x + lpos[i].x + lsize[i].x, y + lsize[i].y));
    }
  out.right.resize(right.size());
  for (size_t j = 0; j < right.size(); ++j) {
    const float y = origin.y + (first_h - rsize[j].y) * 0.5f;
    out.right[j] = ImRect(ImVec2(origin.x + rx[j], y), ImVec2(origin.x + rx[j] + rsize[j].x, y + rsize[j].y));
  }
  // The left items reach into the right ones. The clip lies in the middle of the spacing before
  // the leftmost right item: with that at 240 and spacing 8, it is 236.
  if (!right.empty() && left_taken > xr) out.left_clip = origin.x + xr - sp * 0.5f;
  return out;
}

}  // namespace

// Gives the height end() would take for the same width, without drawing, for callers that need it
// beforehand.
float Row::measure_height(float width) const {
  return layout_row(left_, right_, wrap_, ImVec2(0, 0), width).height;
}

// Draws the row at the cursor and moves below it. A second call does nothing.
void Row::end() {
  if (ended_) return;
  ended_ = true;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float width = available_width();
  const RowLayout l = layout_row(left_, right_, wrap_, origin, width);
  const bool clip_left = l.left_clip < FLT_MAX;
  // Intersected with the current clip rectangle, so a row in a scrolled area does not draw outside
  // it.
  if (clip_left) ImGui::PushClipRect(origin, ImVec2(l.left_clip, origin.y + l.height), true);
  for (size_t i = 0; i < left_.size(); ++i) draw_item(left_[i], l.left[i]);
  if (clip_left) ImGui::PopClipRect();
  for (size_t j = 0; j < right_.size(); ++j) draw_item(right_[j], l.right[j]);
  // The row takes the full available width, even when its items fill less.
  advance_below(ImRect(origin, ImVec2(origin.x + width, origin.y + l.height)));
}

// ---- Vertical layout, frames, regions -----------------------------------------------------------

void line(Item item) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  if (item.gap >= 0.0f) {
    // A gap moves the cursor by its own length only, without the item spacing a drawn line adds.
    vgap(item.gap);
    return;
  }
  const ImVec2 size = item.measure(available_width());
  const ImRect r(origin, ImVec2(origin.x + size.x, origin.y + size.y));
  draw_item(item, r);
  advance_below(r);
}

void vgap(float logical_px) {
  ImGuiWindow* w = current_window();
  w->DC.CursorPos.y += px(logical_px);
  // Counts the gap as content, so a gap at the end of a frame still makes the frame taller.
  w->DC.CursorMaxPos.y = std::max(w->DC.CursorMaxPos.y, w->DC.CursorPos.y);
}

// Opens a frame whose height is not known yet: content goes to channel 1 of the draw list, and
// end_frame later paints the fill on channel 0 behind it. Each call needs one end_frame in the
// same window, with regions opened in between closed first.
void begin_frame(const FrameStyle& style) {
  ImGuiWindow* w = current_window();
  // The entries are held by pointer, so growing the vector does not move the splitters of frames
  // still open.
  if (g_frames.size() <= g_frame_depth) g_frames.push_back(std::make_unique<OpenFrame>());
  OpenFrame& f = *g_frames[g_frame_depth++];
  f.style = style;
  f.window = w;
  f.start = w->DC.CursorPos;
  f.right = region_right();
  f.splitter.Split(w->DrawList, 2);
  f.splitter.SetCurrentChannel(w->DrawList, 1);
  f.content_start = ImVec2(f.start.x + px(style.margin_left), f.start.y + px(style.margin_top));
  Region reg;
  reg.window = w;
  reg.right = f.right - px(style.margin_right);
  // New lines inside the frame start at its left margin until end_frame restores the former
  // indent.
  reg.indent_backup = indent_to(f.content_start.x);
  reg.moves_indent = true;
  g_regions.push_back(reg);
  f.max_backup = w->DC.CursorMaxPos;
  w->DC.CursorPos = f.content_start;
  // The extent starts afresh so that end_frame measures only this frame's content; the former
  // value is saved just above.
  w->DC.CursorMaxPos = f.content_start;
}

void end_frame() {
  IM_ASSERT(g_frame_depth > 0 && "end_frame without begin_frame");
  if (g_frame_depth == 0) return;
  OpenFrame& f = *g_frames[--g_frame_depth];
  ImGuiWindow* w = f.window;
  // ImGui leaves the spacing after the last item out of CursorMaxPos, so only the margin is added:
  // content from 110 to 160 with a bottom margin of 10 ends at 170. An empty frame is as high as
  // its two margins.
  const float bottom = std::max(w->DC.CursorMaxPos.y, f.content_start.y) + px(f.style.margin_bottom);
  const ImRect r(f.start, ImVec2(f.right, bottom));
  const Region reg = g_regions.back();
  g_regions.pop_back();
  // Restored before advance_below, whose new line starts at the indent in force.
  w->DC.Indent.x = reg.indent_backup;
  f.splitter.SetCurrentChannel(w->DrawList, 0);
  const FrameStyle& s = f.style;
  if (s.fill) w->DrawList->AddRectFilled(r.Min, r.Max, ImGui::GetColorU32(color(*s.fill)), px(s.radius));
  if (s.border) w->DrawList->AddRect(r.Min, r.Max, ImGui::GetColorU32(color(*s.border)), px(s.radius), 0, px(s.border_width));
  // Joins the channels in order, 0 before 1, which puts the fill and border under the content.
  f.splitter.Merge(w->DrawList);
  // Back to the extent from before the frame; advance_below then extends it by the whole frame,
  // margins included.
  w->DC.CursorMaxPos = f.max_backup;
  advance_below(r);
  // Makes the frame the last item, so a caller can ask about its hover state or rectangle right
  // after end_frame.
  ImGui::ItemAdd(r, 0);
  trace(TraceEntry::Kind::Frame, {}, r, 0, s.fill, s.border);
}

// Lays out what follows from the rectangle's top left corner and within its right edge. The bottom
// is not enforced: taller content simply runs on.
void begin_region(const ImRect& rect) {
  ImGuiWindow* w = current_window();
  Region reg;
  reg.window = w;
  reg.right = rect.Max.x;
  reg.indent_backup = indent_to(rect.Min.x);
  reg.moves_indent = true;
  g_regions.push_back(reg);
  w->DC.CursorPos = rect.Min;
}

// Restores the indent only. The cursor stays where the content left it, so the caller positions
// whatever comes next.
void end_region() {
  IM_ASSERT(!g_regions.empty() && "end_region without begin_region");
  if (g_regions.empty()) return;
  const Region reg = g_regions.back();
  g_regions.pop_back();
  reg.window->DC.Indent.x = reg.indent_backup;
}

// Meant for a point where nothing should be open. Where IM_ASSERT is compiled out, the loops close
// what is left, so one unbalanced call does not carry over into the next frame. Frames go first,
// as each takes its own region off the stack.
void check_layout_balanced() {
  IM_ASSERT(g_frame_depth == 0 && "begin_frame without end_frame");
  while (g_frame_depth > 0) end_frame();  // closing them merges their draw-list channels
  IM_ASSERT(g_regions.empty() && "begin_region without end_region");
  while (!g_regions.empty()) end_region();
}

// Ids made while the scope lives are hashed with this one, so the rows of a list can reuse the
// same control names. Scopes must end in reverse order, as locals do.
IdScope::IdScope(int index) { ImGui::PushID(index); }
IdScope::IdScope(const char* fixed_id) { ImGui::PushID(fixed_id); }
IdScope::~IdScope() { ImGui::PopID(); }

// Passes the end explicitly, since a string_view need not be terminated by a zero byte.
void text_unformatted(std::string_view text) { ImGui::TextUnformatted(text.data(), text.data() + text.size()); }

}  // namespace ui
