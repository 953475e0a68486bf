// The settings window's three button looks, built once so every row draws them alike.
#pragma once

#include <string>
#include <utility>

#include "ui/settings_app.h"
#include "ui/toolkit.h"

namespace ui {

// Accent: white text on `accent`, 1-px border `accent_border`, corner radius 6.
inline ButtonStyle accent_button(const ThemePalette& p, std::string id, std::string text, float size,
                                 bool strong = true) {
  ButtonStyle b;
  b.id = std::move(id);
  b.text = {std::move(text), size, strong, WHITE};
  b.fill = p.accent;
  b.border = p.accent_border;
  b.border_width = 1.0f;
  b.radius = 6.0f;
  return b;
}

// Neutral: `text` text on `neutral_fill`, 1-px border `border`, corner radius 6.
inline ButtonStyle neutral_button(const ThemePalette& p, std::string id, std::string text, float size,
                                  bool strong = false) {
  ButtonStyle b;
  b.id = std::move(id);
  b.text = {std::move(text), size, strong, p.text};
  b.fill = p.neutral_fill;
  b.border = p.border;
  b.border_width = 1.0f;
  b.radius = 6.0f;
  return b;
}

// One of a set of choices: the selected one white on `accent`, the others neutral; strong text.
inline ButtonStyle choice_button(const ThemePalette& p, std::string id, std::string text, float size, bool selected) {
  ButtonStyle b = neutral_button(p, std::move(id), std::move(text), size, true);
  if (selected) {
    b.text.color = WHITE;
    b.fill = p.accent;
  }
  return b;
}

inline ButtonStyle with_icon(ButtonStyle b, TextureId icon, float width) {
  b.icon = icon;
  b.icon_width = width;
  return b;
}

}  // namespace ui
