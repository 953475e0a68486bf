// settings_update: one frame of the settings window, in a fixed order: palette and style, icons,
// the jobs' results, repaints, the in-window hotkey capture, Ctrl+S, the two bars and their
// requests, then the page in its scroll area.
#include <algorithm>
#include <optional>
#include <string>

#include "ui/assets.h"
#include "ui/frame.h"

#include "ui/bars.h"
#include "ui/hotkey_capture.h"
#include "ui/mic_test.h"
#include "ui/page.h"
#include "ui/save.h"
#include "ui/settings_app.h"
#include "ui/toolkit.h"
#include "ui/workers.h"

namespace {

// The fourteen textures in SETTINGS_ICON_NAMES order.
constexpr TextureId SettingsIcons::*ICON_FIELDS[] = {
    &SettingsIcons::tab_key,   &SettingsIcons::tab_keyboard, &SettingsIcons::tab_general, &SettingsIcons::tab_about,
    &SettingsIcons::ui_check,  &SettingsIcons::ui_sound,     &SettingsIcons::ui_bell,     &SettingsIcons::ui_rocket,
    &SettingsIcons::ui_link,   &SettingsIcons::ui_globe,     &SettingsIcons::ui_mic,      &SettingsIcons::ui_toggle,
    &SettingsIcons::ui_moon,   &SettingsIcons::ui_sun};
// The two lists are walked with one index in load_icons, so their lengths must match. Only the
// length is checked here; the order has to be kept by hand, or a tab would show another icon's
// picture.
static_assert(sizeof(ICON_FIELDS) / sizeof(ICON_FIELDS[0]) == SETTINGS_ICON_NAMES.size());

bool load_icons(SettingsApp& app) {
  SettingsIcons icons;
  for (size_t i = 0; i < SETTINGS_ICON_NAMES.size(); ++i) {
    const std::optional<RgbaImage> image = decode_png_image(embedded_icon_png(SETTINGS_ICON_NAMES[i]));
    if (!image) {
      app.sys->window.fatal("Failed to decode icon");
      return false;
    }
    icons.*ICON_FIELDS[i] = app.sys->window.load_texture(SETTINGS_ICON_NAMES[i], *image);
  }
  app.icons = icons;
  return true;
}

// Each job's result, in the first frame after it came.
void poll_jobs(SettingsApp& app) {
  if (std::optional<ApiTestResult> r = app.connection_test.job.poll()) {
    app.connection_test.result = std::move(*r);
    if (app.model_list.ids.size() <= 1) refresh_models(app);
  }
  if (std::optional<ModelListOutcome> m = app.model_list.job.poll()) {
    if (!m->ok) {
      app.model_list.status = "Erreur récupération modèles : " + m->error;
    } else {
      app.model_list.status = std::to_string(m->models.size()) + " modèles chargés depuis l'API Velis";
      append_new_model_ids(app.model_list.ids, std::move(m->models));
    }
  }
  if (std::optional<UpdateCheckOutcome> u = app.update_check.job.poll()) app.update_check.result = std::move(*u);
  if (std::optional<std::vector<std::string>> d = app.device_list.job.poll())
    app.device_list.names = std::move(*d);  // audio_device stays as it is
}

bool save_shortcut_pressed() {
  const ImGuiIO& io = ImGui::GetIO();
  // The modifier is read from the frame's state, not from each key event. Ctrl or Super will do.
  if (!io.KeyCtrl && !io.KeySuper) return false;
  for (const ui::KeyEvent& e : ui::frame_input().keys)
    if (e.pressed && e.key == ui::key::S) return true;  // auto-repeats count
  return false;
}

}  // namespace

void settings_update(SettingsApp& app) {
  const SettingsSystem& sys = *app.sys;
  const ThemePalette p = theme_palette(app.config.theme);
  if (!app.applied_theme || *app.applied_theme != app.config.theme) {
    apply_theme_visuals(app.config.theme);
    app.applied_theme = app.config.theme;
  }
  if (!app.icons && !load_icons(app)) return;
  poll_jobs(app);
  if (app.microphone.test) sys.window.request_repaint(50);
  // Ctrl+S that a capture took as its combination has saved already.
  const bool captured = app.hotkey_capture.active && poll_hotkey_capture(app);
  if (!captured && save_shortcut_pressed()) save_config(app);

  // One window over the whole native window; the bars and the page are drawn into it.
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ui::color(p.page));
  ImGui::Begin("##settings", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  ui::set_spacing(8);

  const SettingsIcons icons = *app.icons;
  const DrawContext ctx{app, p, icons};
  const SettingsTab tab_before_bars = app.tab;
  const float page_top = top_bar_panel(ctx);
  bool save_requested = false, close_requested = false;
  const float page_bottom = bottom_bar_panel(ctx, save_requested, close_requested);
  if (save_requested) save_config(app);
  if (close_requested) {
    stop_mic_test(app);
    sys.window.close_window();
  }

  // The central panel: margins 24 / 16, a vertical scroll area filling it.
  const ImVec2 wpos = ImGui::GetWindowPos(), wsize = ImGui::GetWindowSize();
  const ImVec2 page_min(wpos.x + ui::px(24), page_top + ui::px(16));
  const ImVec2 page_size(std::max(1.0f, wsize.x - ui::px(48)), std::max(1.0f, page_bottom - page_top - ui::px(32)));
  ImGui::SetCursorScreenPos(page_min);
  // Every tab opens at its top: the page region is one scroll area for all of them.
  if (app.tab != tab_before_bars) ImGui::SetNextWindowScroll(ImVec2(0.0f, 0.0f));
  ImGui::BeginChild("##page", page_size, false, ImGuiWindowFlags_None);
  draw_page(ctx);
  ui::check_layout_balanced();
  ImGui::EndChild();
  ImGui::End();
}
