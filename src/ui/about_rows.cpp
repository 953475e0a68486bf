// The about tab's rows and the update check's job.
#include "ui/about_rows.h"

#include <utility>

#include "core/endpoints.h"
#include "ui/styles.h"

std::string about_title() { return std::string("Parlora v") + PARLORA_VERSION_TEXT + " — Dictée Vocale Souveraine"; }

void about_header(ui::Row& row, const SettingsIcons& icons, const ThemePalette& p) {
  row.add(ui::image(icons.ui_mic, 36));
  row.add(ui::gap(10));
  row.add(ui::column({ui::label({about_title(), 16.0f, true, p[11]}), ui::label({ABOUT_TAGLINE, 12.0f, false, p[12]})}));
}

void open_log_file(const SettingsSystem& sys) {
  const std::string path = sys.storage.log_file_path();
  if (!sys.storage.file_exists(path)) sys.storage.write_log("INFO", LOG_OPENED_MESSAGE);
  sys.desktop.open_with_default_app(path);
}

void about_links_row(ui::Row& row, const SettingsIcons& icons, const ThemePalette& p, const SettingsSystem& sys) {
  ui::ButtonStyle site = ui::with_icon(ui::accent_button(p, "about_site", "Visiter la page sur Quarvel", 12.5f),
                                       icons.ui_link, 14);
  row.add(ui::button(site, [&sys] { sys.desktop.open_with_default_app(WEB_SITE_URL); }));
  row.add(ui::gap(8));
  ui::ButtonStyle log = ui::neutral_button(p, "about_log", "Ouvrir le journal (logs)", 12.5f);
  row.add(ui::button(log, [&sys] { open_log_file(sys); }));
}

void start_update_check(SettingsApp& app) {
  app.update_check.result.reset();
  app.update_check.job.start(*app.sys, [check = app.sys->services.check_update] { return check(); });
}

void update_check_row(ui::Row& row, const ThemePalette& p, SettingsApp& app, const SettingsIcons& icons) {
  row.add(ui::column({ui::label({"Recherche de mise à jour", 13.5f, true, p[11]}),
                      ui::label({"Vérifier si une version plus récente est disponible sur Quarvel", 11.5f, false, p[12]})}));
  const bool checking = app.update_check.job.running();
  ui::ButtonStyle check = ui::with_icon(
      ui::neutral_button(p, "update_check", checking ? "Vérification..." : "Vérifier maintenant", 12.0f),
      icons.ui_check, 13);
  check.enabled = !checking;
  row.add_right(ui::button(check, [&app] {
    if (!app.update_check.job.running()) start_update_check(app);
  }));
}

std::vector<ui::Text> update_outcome_lines(const UpdateCheckOutcome& outcome, const ThemePalette& p) {
  if (!outcome.ok) return {{"⚠ Impossible de vérifier : " + outcome.error, ui::BODY_SIZE, false, p[10]}};
  const UpdateInfo& info = outcome.info;
  if (!info.is_newer) return {{"✓ Parlora est à jour (version v" + info.current_version + ")", ui::BODY_SIZE, true, p[8]}};
  std::vector<ui::Text> lines = {{"★ Nouvelle version disponible : v" + info.version + " (actuelle : v" +
                                      info.current_version + ")",
                                  ui::BODY_SIZE, true, p[6]}};
  if (!info.changelog.empty()) lines.push_back({info.changelog, 11.5f, false, p[12]});
  return lines;
}
