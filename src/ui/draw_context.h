// What every row, card and bar of the settings window draws from, passed first to each of them.
#pragma once
#include "ui/settings_app.h"

struct DrawContext {
  SettingsApp& app;
  const ThemePalette& palette;
  const SettingsIcons& icons;
};
