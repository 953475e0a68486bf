// Rows of the API-key tab, the paste rule and the connection test's job.
#include "ui/apikey_rows.h"

#include <algorithm>

#include "core/config.h"
#include "core/endpoints.h"
#include "core/unicode.h"
#include "ui/styles.h"

namespace {

constexpr ImWchar kBullet = 0x2022;

// ImGui draws a password field with the current font's '*' glyph. While the field draws, '*'
// takes the '•' glyph of the fonts it may use, so the hidden key shows as dots; afterwards the
// fonts are as they were.
class StarDrawnAsBullet {
 public:
  explicit StarDrawnAsBullet(std::initializer_list<ImFont*> fonts) {
    for (ImFont* f : fonts) {
      if (!f || std::any_of(saved_.begin(), saved_.end(), [f](const Saved& s) { return s.font == f; })) continue;
      if (f->IndexLookup.Size <= kBullet || f->IndexLookup[kBullet] == static_cast<ImWchar>(-1)) continue;
      saved_.push_back({f, f->IndexLookup['*'], f->IndexAdvanceX['*']});
      f->IndexLookup['*'] = f->IndexLookup[kBullet];
      f->IndexAdvanceX['*'] = f->IndexAdvanceX[kBullet];
    }
  }
  ~StarDrawnAsBullet() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      it->font->IndexLookup['*'] = it->lookup;
      it->font->IndexAdvanceX['*'] = it->advance;
    }
  }
  StarDrawnAsBullet(const StarDrawnAsBullet&) = delete;
  StarDrawnAsBullet& operator=(const StarDrawnAsBullet&) = delete;

 private:
  struct Saved {
    ImFont* font;
    ImWchar lookup;
    float advance;
  };
  std::vector<Saved> saved_;
};

}  // namespace

// ---- State changes ------------------------------------------------------------------------

void paste_api_key(std::string& api_key, bool& dirty, const std::optional<std::string>& clipboard) {
  if (!clipboard) return;
  api_key = normalize_api_key(*clipboard);
  dirty = true;
}

ApiTestResult connection_test_result(const ModelListOutcome& outcome) {
  if (!outcome.ok) return {false, outcome.error};
  const std::string count = std::to_string(outcome.models.size());
  for (const std::string& id : outcome.models)
    if (id.find("whisper") != std::string::npos)
      return {true, "Connexion réussie ! Modèle Whisper (" + id + ") actif (" + count +
                        " modèles disponibles au total)."};
  return {true, "Connexion réussie ! " + count + " modèle(s) trouvé(s) sur l'API Velis."};
}

ApiTestResult run_connection_test(const std::string& key, const std::string& api_url,
                                  const ListModelsFn& list_models) {
  return connection_test_result(list_models(key, api_url));
}

void start_connection_test(SettingsApp& app) {
  std::string key(unicode::trim(app.config.api_key));  // list_models takes its normal form
  if (!api_key_present(key)) {
    app.connection_test.result = ApiTestResult{false, MISSING_API_KEY_TEXT};
    return;
  }
  app.connection_test.result.reset();
  app.connection_test.job.start(*app.sys, [key = std::move(key), api_url = app.config.api_url,
                                           list_models = app.sys->services.list_models] {
    return run_connection_test(key, api_url, list_models);
  });
}

// ---- Rows and card content ------------------------------------------------------------------

void api_key_intro(ui::Row& row, const SettingsIcons& icons, const ThemePalette& p) {
  row.add(ui::image(icons.tab_key, 22));
  row.add(ui::gap(8));
  row.add(ui::column(
      {ui::label({"Obtenir votre clé API Velis souveraine", 14.0f, true, p[11]}),
       ui::label({"L'API Velis est un service de l'État gratuit pour tous les agents publics et enseignants.", 11.5f,
                  false, p[12]})}));
}

void api_key_steps(const ThemePalette& p) {
  const std::string steps[] = {
      "1. Rendez-vous sur Velis Playground avec votre compte académique (prenom.nom@ac-academie.fr ou Ombrin).",
      "2. Dans la rubrique « API Keys », générez un jeton personnel.",
      std::string("3. Copiez le jeton (commençant par ") + API_KEY_PREFIX + "...) et collez-le ci-dessous.",
  };
  for (const std::string& step : steps) ui::line(ui::label({step, ui::BODY_SIZE, false, p[11]}, true));
}

void api_key_links_row(ui::Row& row, const SettingsIcons& icons, const ThemePalette& p, const SettingsSystem& sys) {
  ui::ButtonStyle console =
      ui::with_icon(ui::accent_button(p, "open_key_console", "Ouvrir Velis Playground dans le navigateur", 12.5f),
                    icons.ui_link, 14.0f);
  row.add(ui::button(std::move(console), [&sys] { sys.desktop.open_with_default_app(KEY_CONSOLE_URL); }));
  row.add(ui::gap(8));
  ui::ButtonStyle tutorial = ui::with_icon(
      ui::neutral_button(p, "open_key_tutorial", "Tutoriel vidéo (1 min 20)", 12.5f, true), icons.ui_link, 14.0f);
  row.add(ui::button(std::move(tutorial), [&sys] { sys.desktop.open_with_default_app(KEY_TUTORIAL_URL); }));
}

void api_key_row(ui::Row& row, std::string& api_key, bool& dirty, bool& show_api_key, const ThemePalette& p,
                 const SettingsSystem& sys) {
  ui::FieldStyle field;
  field.id = "api_key";
  field.width = -170.0f;
  field.password = !show_api_key;
  ui::Item key_field = ui::text_field(std::move(field), api_key, [&dirty] { dirty = true; });
  if (!show_api_key) {
    key_field.draw = [inner = std::move(key_field.draw)](const ImRect& rect) {
      StarDrawnAsBullet dots{ImGui::GetFont(), ui::font(ui::BODY_SIZE, false)};
      inner(rect);
    };
  }
  row.add(std::move(key_field));
  row.add(ui::button(ui::neutral_button(p, "api_key_show", show_api_key ? "Masquer" : "Afficher", 12.0f),
                     [&show_api_key] { show_api_key = !show_api_key; }));
  row.add(ui::button(ui::neutral_button(p, "api_key_paste", "Coller", 12.0f), [&api_key, &dirty, &sys] {
    paste_api_key(api_key, dirty, sys.desktop.get_clipboard_text ? sys.desktop.get_clipboard_text() : std::nullopt);
  }));
}

void api_test_button(SettingsApp& app, const SettingsIcons& icons, const ThemePalette& p) {
  const bool running = app.connection_test.job.running();
  ui::ButtonStyle b = ui::with_icon(
      ui::accent_button(p, "api_test", running ? "Test de connexion en cours..." : "Tester la connexion à l'API Velis",
                        13.0f),
      icons.ui_check, 14.0f);
  b.enabled = !running;
  ui::line(ui::button(std::move(b), [&app] { start_connection_test(app); }));
  if (app.connection_test.result) {
    ui::vgap(8);
    api_test_result_box(*app.connection_test.result, p);
  }
}

void api_test_result_box(const ApiTestResult& result, const ThemePalette& p) {
  ui::FrameStyle f;
  f.fill = result.ok ? p[21] : p[24];
  f.border = result.ok ? p[22] : p[25];
  f.border_width = 1.0f;
  f.radius = 6.0f;
  f.margin_left = f.margin_right = f.margin_top = f.margin_bottom = 10.0f;
  std::string text = (result.ok ? "✓ " : "⚠ ") + result.text;
  ui::line(ui::frame(f, ui::label({std::move(text), ui::BODY_SIZE, true, result.ok ? p[23] : p[26]}, true)));
}
