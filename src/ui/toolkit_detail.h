// What the toolkit's own files share (theme.cpp, toolkit.cpp); row code does not use this.
#pragma once
#include <cstdint>

#include "imgui.h"

namespace ui::detail {

// The theme's text-field fill ("darkest background"), set by apply_theme_visuals.
void set_field_fill(ImU32 fill);
ImU32 field_fill();
// The palette's check-box edge (0xRRGGBB), set by apply_theme_visuals.
void set_switch_edge(uint32_t rgb);
uint32_t switch_edge();

}  // namespace ui::detail
