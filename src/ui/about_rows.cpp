// The about tab's rows and the update check's job.
#include "ui/about_rows.h"

#include <utility>

#include "core/endpoints.h"
#include "ui/styles.h"
#include "ui/text_styles.h"

std::string about_title() { return std::string("Parlora v") + PARLORA_VERSION_TEXT + " — Dictée Vocale Souveraine"; }

void about_header(const DrawContext& ctx) {
  const ThemePalette& p = ctx.palette;
  ui::Row row;
  row.add(ui::image(ctx.icons.ui_mic, 36));
  row.add(ui::gap(10));
  row.add(ui::column({ui::label({about_title(), ui::HERO_TITLE_SIZE, true, p.text}),
                      ui::label({ABOUT_TAGLINE, ui::CONTROL_SIZE, false, p.muted_text})}));
  row.end();
}

// The existence test comes first because the desktop needs a file to open. A log that already
// exists is opened without an added line.
void open_log_file(const SettingsSystem& sys) {
  const std::string path = sys.storage.log_file_path();
  if (!sys.storage.file_exists(path)) sys.storage.write_log("INFO", LOG_OPENED_MESSAGE);
  sys.desktop.open_with_default_app(path);
}

void about_links_row(const DrawContext& ctx) {
  // Bound to the object behind app.sys, not to ctx, so the click handlers hold no reference to the
  // draw context.
  const SettingsSystem& sys = *ctx.app.sys;
  const ThemePalette& p = ctx.palette;
  ui::Row row;
  ui::ButtonStyle site = ui::with_icon(ui::accent_button(p, "about_site", "Visiter la page sur Quarvel", ui::BODY_SIZE),
                                       ctx.icons.ui_link, 14);
  row.add(ui::button(site, [&sys] { sys.desktop.open_with_default_app(WEB_SITE_URL); }));
  row.add(ui::gap(8));
  ui::ButtonStyle log = ui::neutral_button(p, "about_log", "Ouvrir le journal (logs)", ui::BODY_SIZE);
  row.add(ui::button(log, [&sys] { open_log_file(sys); }));
  row.end();
}

// The old outcome goes before the job starts, so it cannot be taken for the answer of the new
// check. The job gets its own copy of the check function and does not touch app from its body.
void start_update_check(SettingsApp& app) {
  app.update_check.result.reset();
  app.update_check.job.start(*app.sys, [check = app.sys->services.check_update] { return check(); });
}

void update_check_row(const DrawContext& ctx) {
  SettingsApp& app = ctx.app;
  const ThemePalette& p = ctx.palette;
  ui::Row row;
  row.add(ui::column({ui::label({"Recherche de mise à jour", ui::TITLE_SIZE, true, p.text}),
                      ui::label({"Vérifier si une version plus récente est disponible sur Quarvel", ui::CAPTION_SIZE,
                                 false, p.muted_text})}));
  ui::ButtonStyle check = ui::with_icon(
      ui::neutral_button(p, "update_check", app.update_check.job.running() ? "Vérification..." : "Vérifier maintenant",
                         ui::CONTROL_SIZE),
      ctx.icons.ui_check, 13);
  // The label and this flag both follow running(), so the button reads "Vérification..." exactly
  // when it is disabled.
  check.enabled = !app.update_check.job.running();
  row.add_right(ui::button(check, [&app] {
    // Asked again at the click, since the style above holds the state from when the row was built.
    // Without it, a click handled after a job had started would clear the result and start
    // another.
    if (!app.update_check.job.running()) start_update_check(app);
  }));
  row.end();
}

// The order of the tests matters: info is meaningful only when ok is set, so a failure returns
// before it is read. "Not newer" covers an equal version, an older one and a manifest without a
// version, and shows the running version. A newer version gives one line, or two when there is a
// changelog.
std::vector<ui::Text> update_outcome_lines(const UpdateCheckOutcome& outcome, const ThemePalette& p) {
  if (!outcome.ok) return {{"⚠ Impossible de vérifier : " + outcome.error, ui::BODY_SIZE, false, p.error}};
  const UpdateInfo& info = outcome.info;
  if (!info.is_newer)
    return {{"✓ Parlora est à jour (version v" + info.current_version + ")", ui::BODY_SIZE, true, p.success}};
  std::vector<ui::Text> lines = {
      {"★ Nouvelle version disponible : v" + info.version + " (actuelle : v" + info.current_version + ")",
       ui::BODY_SIZE, true, p.accent}};
  // An empty changelog adds no entry, so no blank line is drawn under the headline.
  if (!info.changelog.empty()) lines.push_back({info.changelog, ui::CAPTION_SIZE, false, p.muted_text});
  return lines;
}
