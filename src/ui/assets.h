// Data compiled into the program (cmake/ui.cmake): the two DejaVu fonts of the settings window
// and its PNG icons (src/res/ui/<name>.png).
#pragma once
#include <string_view>

// DejaVu Sans, or DejaVu Sans Bold; never empty in a correct build.
std::string_view embedded_font(bool bold);
// The PNG file of the icon of that name ("ui_mic", "tab_key", ...); empty for an unknown name.
std::string_view embedded_icon_png(std::string_view name);
