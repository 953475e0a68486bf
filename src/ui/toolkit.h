// The one layer between the settings window's rows and Dear ImGui: panels and frames with
// fill, border and inner margins, rows laid out left to right and right to left by measured
// widths with their items centred vertically, strong text at a size in points, buttons with an
// image and text, the pointing hand, IDs from indices. Row code calls these, never ImGui's
// layout directly, so it reads as a plain list of what each row shows.
//
// Units: every length given here is in logical px and every text size in points; the toolkit
// multiplies by the DPI scale (set_scale) in one place. Colours are 0xRRGGBB, opaque.
// Item spacing: consecutive items of a row or column are `spacing()` apart (10 px on the page),
// on top of explicit gaps; a gap itself adds no spacing of its own.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/keys.h"
#include "imgui.h"
#include "imgui_internal.h"  // ImRect
#include "ui/settings_app.h"

namespace ui {

// ---- Scale, fonts, colours --------------------------------------------------------------

void set_scale(float dpi_scale);
float scale();
inline float px(float logical) { return logical * scale(); }

// The body size: what a label "of default size" uses.
inline constexpr float BODY_SIZE = 12.5f;
// Every size the window uses; fonts are baked at each, regular and bold, times the scale.
inline constexpr float TEXT_SIZES[] = {11.0f, 11.5f, 12.0f, 12.5f, 13.0f, 13.5f, 14.0f, 15.0f, 16.0f};

// Adds DejaVu Sans and DejaVu Sans Bold (embedded) at every size times `dpi_scale` to `atlas`,
// with glyph ranges covering every character the window shows (Latin-1, Latin Extended-A and the
// symbols); the first font added (regular, BODY_SIZE) is the atlas's default.
void build_fonts(ImFontAtlas& atlas, float dpi_scale);
// The baked font for a size of TEXT_SIZES (the nearest one otherwise).
ImFont* font(float size, bool strong);

ImU32 color(uint32_t rgb);
inline constexpr uint32_t WHITE = 0xffffff;

// ---- Items --------------------------------------------------------------------------------

struct Text {
  std::string text;
  float size = BODY_SIZE;
  bool strong = false;
  uint32_t color = 0;  // 0: the theme's text colour (no palette slot is black)
};

// A measured piece of a row or column. `measure` gets the width it may take (screen px) and gives
// its size; `draw` draws it in the rectangle the layout gave. A gap has `gap` set (logical px)
// and is only an advance along the layout's direction.
struct Item {
  std::function<ImVec2(float max_width)> measure;
  std::function<void(const ImRect& rect)> draw;
  float gap = -1.0f;
};

Item gap(float logical_px);
// A square texture drawn `max_width` px wide (aspect kept), no tint.
Item image(TextureId texture, float max_width);
// A plain label; `wrap` lets it wrap to the width the layout gives.
Item label(Text text, bool wrap = false);
// A one-line label that takes all the width it is given: a text that does not fit, or that goes
// on past a line break, is cut after the last whole character that fits before "…", and the
// whole text shows, wrapped, in a tooltip while the pointer is on the label.
Item elided_label(Text text);
// A top-down block, items `spacing()` apart: left-aligned, or centred in all the width it is given.
Item column(std::vector<Item> items, bool centred = false);
// A left-to-right sub-row, items centred vertically.
Item row_of(std::vector<Item> items);

struct ButtonStyle {
  std::string id;                    // unique in the current ID scope; never outside text
  TextureId icon = nullptr;
  float icon_width = 0.0f;           // max width of the icon
  Text text;
  std::optional<uint32_t> fill;      // none: transparent
  std::optional<uint32_t> border;    // none: no border
  float border_width = 1.0f;
  float radius = 6.0f;
  ImVec2 exact_size{0.0f, 0.0f};     // logical px; 0 along an axis: fit the content
  bool full_width = false;           // as wide as the layout gives
  bool enabled = true;               // disabled: drawn dimmed, not clickable
  bool hand_cursor = true;
};
// `on_click` runs inside the layout's drawing, in drawing order, in the same frame.
Item button(ButtonStyle style, std::function<void()> on_click);

// The toolkit's standard check box bound to `value`; `on_change` runs when a click flipped it.
Item checkbox(std::string id, bool& value, std::function<void()> on_change, std::string visible_label = {});

// A combo box of fixed width whose closed face shows `preview`; `popup` fills the open popup
// (with selectable() entries) and is called only while it is open.
Item combo(std::string id, float width, Text preview, std::function<void()> popup);
// A selectable-value entry of a combo popup; true when clicked.
bool selectable(std::string_view id, const Text& text, bool selected);

struct FieldStyle {
  std::string id;
  float width = 0.0f;                // logical px; < 0: the width given minus -width; 0: all of it
  std::string hint;
  bool password = false;
};
// A one-line text field bound to `value`; `on_edit` runs when an edit changed the text.
Item text_field(FieldStyle style, std::string& value, std::function<void()> on_edit);

struct FrameStyle {
  std::optional<uint32_t> fill;
  std::optional<uint32_t> border;
  float border_width = 1.0f;
  float radius = 0.0f;
  float margin_left = 0.0f, margin_right = 0.0f, margin_top = 0.0f, margin_bottom = 0.0f;
};
// A frame around one item, as wide as its content.
Item frame(FrameStyle style, Item inner);

// Exact-size allocation that senses hovering only; `paint` draws into the rectangle. `width` <= 0:
// the width given minus -width (0: all of it), with `min_width` at least.
Item custom(float width, float height, std::function<void(const ImRect& rect)> paint, float min_width = 0.0f);

// ---- Layouts ------------------------------------------------------------------------------

// One horizontal row at the cursor, full available width, at least the interactive-widget
// height, items centred vertically. add() goes left to right; add_right() right to left from the
// right edge (the first added sits at the edge). end() lays out and draws (the items' click
// handlers run there), then moves the cursor below the row. With `wrap`, left items flow onto
// further lines when they do not fit. Every row is ended by end(), in the function that filled
// it, so its handlers may use that function's locals.
class Row {
 public:
  explicit Row(bool wrap = false);
  ~Row();  // draws nothing: a row not ended is a fault (an assertion in the tests)
  Row(const Row&) = delete;
  Row& operator=(const Row&) = delete;
  void add(Item item);
  void add_right(Item item);
  // The row's height for the width it would get, without drawing (panels measure first).
  float measure_height(float width) const;
  void end();

 private:
  bool wrap_;
  bool ended_ = false;
  std::vector<Item> left_;
  std::vector<Item> right_;
};

// Immediate vertical layout of a card or page: draws one item on its own line.
void line(Item item);
// An explicit vertical gap (no item spacing of its own).
void vgap(float logical_px);
// A frame drawn around everything between begin and end, as wide as the available width
// (cards, history entries, panels). Frames nest.
void begin_frame(const FrameStyle& style);
void end_frame();

// The item spacing of the current layout scope, in logical px; set_spacing for the page region.
void set_spacing(float logical_px);
float spacing();

// A fixed rectangle of the window as the layout region (the window's panels): line() and Row
// start at its top-left corner and take at most its width. Regions and frames nest.
void begin_region(const ImRect& rect);
void end_region();

// Called by the frame update after the page: asserts (in the tests) that every begin_frame and
// begin_region of the frame was ended, and closes any that was not.
void check_layout_balanced();

// IDs from indices (a history entry's buttons), never from outside text.
class IdScope {
 public:
  explicit IdScope(int index);
  explicit IdScope(const char* fixed_id);
  ~IdScope();
  IdScope(const IdScope&) = delete;
  IdScope& operator=(const IdScope&) = delete;
};

// Text drawn literally (no format string), for text of outside origin too.
void text_unformatted(std::string_view text);

// ---- The frame's key events ----------------------------------------------------------------

// Key codes are the Windows virtual-key numbers of core/keys.h (the host passes WM_KEYDOWN's
// wParam through), as the ints of KeyEvent.
namespace key {
inline constexpr int TAB = vkey::TAB, ENTER = vkey::ENTER, ESCAPE = vkey::ESCAPE, SPACE = vkey::SPACE;
inline constexpr int LEFT = vkey::LEFT, UP = vkey::UP, RIGHT = vkey::RIGHT, DOWN = vkey::DOWN;
inline constexpr int DIGIT_0 = vkey::DIGIT_0;  // '0'..'9' follow (main row)
inline constexpr int A = vkey::A;              // 'A'..'Z' follow
inline constexpr int F1 = vkey::F1;            // F1..F24 follow
inline constexpr int S = vkey::S;
}  // namespace key

// One key message of this frame, with the modifiers held when it came.
struct KeyEvent {
  int key = 0;
  bool pressed = true;  // false: released
  bool repeat = false;  // an auto-repeated press
  bool ctrl = false, alt = false, shift = false, super = false;
};
// The key events that reached the window since the previous frame, in order. The host appends
// to it before NewFrame and clears it after the frame; ImGui's own io (KeysDown, KeyCtrl ...)
// is fed as usual alongside.
struct FrameInput {
  std::vector<KeyEvent> keys;
};
FrameInput& frame_input();

// ---- Trace (tests) ------------------------------------------------------------------------

// What the toolkit drew this frame, for the native tests; off (null) in the product.
struct TraceEntry {
  enum class Kind { Label, Button, Checkbox, Combo, Selectable, TextField, Image, Frame, Custom };
  Kind kind = Kind::Label;
  std::string text;        // visible text (label, button text, combo preview, field id)
  ImRect rect;             // screen px
  uint32_t color = 0;      // text colour
  std::optional<uint32_t> fill;
  std::optional<uint32_t> border;
  float size = 0.0f;       // text size, points
  bool strong = false;
  bool enabled = true;
  bool selected = false;   // selectable entries; check boxes: value
  ImGuiID id = 0;
};
void set_trace(std::vector<TraceEntry>* sink);

}  // namespace ui
