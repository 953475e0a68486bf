// Lookups over the generated sources of cmake/ui.cmake.
#include "ui/assets.h"

std::string_view embedded_font_file(std::string_view name);  // generated
std::string_view embedded_icon_file(std::string_view name);  // generated

std::string_view embedded_font(bool bold) { return embedded_font_file(bold ? "bold" : "regular"); }

std::string_view embedded_icon_png(std::string_view name) { return embedded_icon_file(name); }
