// What the toolkit's own files share (theme.cpp, toolkit.cpp); row code does not use this.
#pragma once
#include "imgui.h"

namespace ui::detail {

// The theme's text-field fill ("darkest background"), set by apply_theme_visuals.
void set_field_fill(ImU32 fill);
ImU32 field_fill();

}  // namespace ui::detail
