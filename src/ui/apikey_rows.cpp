// Rows of the API-key tab, the paste rule and the connection test's job.
#include "ui/apikey_rows.h"

#include <algorithm>

#include "core/config.h"
#include "core/endpoints.h"
#include "core/unicode.h"
#include "ui/styles.h"
#include "ui/text_styles.h"

namespace {

// Also used as an index: ImGui's per-font lookup tables are indexed by code point.
constexpr ImWchar kBullet = 0x2022;

// ImGui draws a password field with the current font's '*' glyph. While the field draws, '*'
// takes the '•' glyph of the fonts it may use, so the hidden key shows as dots; afterwards the
// fonts are as they were.
class StarDrawnAsBullet {
 public:
  // Changes the fonts themselves, so every '*' drawn with them is a dot while this object lives.
  // Keep its scope down to the one draw call.
  explicit StarDrawnAsBullet(std::initializer_list<ImFont*> fonts) {
    for (ImFont* f : fonts) {
      // The two fonts passed in may be the same object; one saved entry per font is enough. Null
      // entries are skipped.
      if (!f || std::any_of(saved_.begin(), saved_.end(), [f](const Saved& s) { return s.font == f; })) continue;
      // The table must reach past index 0x2022 (8226) before it is read there, and an entry of -1
      // means that the font has no such glyph. Such a font is left alone and shows plain stars.
      if (f->IndexLookup.Size <= kBullet || f->IndexLookup[kBullet] == static_cast<ImWchar>(-1)) continue;
      saved_.push_back({f, f->IndexLookup['*'], f->IndexAdvanceX['*']});
      f->IndexLookup['*'] = f->IndexLookup[kBullet];
      // The advance moves with the glyph, because ImGui measures text from this table; with the
      // star's width the dots and the caret would not line up.
      f->IndexAdvanceX['*'] = f->IndexAdvanceX[kBullet];
    }
  }
  ~StarDrawnAsBullet() {
    // Only fonts that were changed are in the list, so skipped ones are not written to.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      it->font->IndexLookup['*'] = it->lookup;
      it->font->IndexAdvanceX['*'] = it->advance;
    }
  }
  // A copy would put the saved values back a second time, at the end of its own life.
  StarDrawnAsBullet(const StarDrawnAsBullet&) = delete;
  StarDrawnAsBullet& operator=(const StarDrawnAsBullet&) = delete;

 private:
  // What '*' had before the swap. The font is borrowed, not owned, and has to outlive the object.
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
  // No text and empty text differ: the first returns here, the second goes on and clears the key.
  if (!clipboard) return;
  api_key = normalize_api_key(*clipboard);
  // Set without comparing, so pasting the same key again also counts as an edit.
  dirty = true;
}

// Expects the list in compare_model_ids order but cannot just take its first id, since "audio"
// models share the leading class. With "audio-a", "whisper-b" and "chat-c" the message names
// "whisper-b" and a total of 3. Without a whisper id it gives the count alone, and an empty list
// is still a success with 0.
ApiTestResult connection_test_result(const ModelListOutcome& outcome) {
  if (!outcome.ok) return {false, outcome.error};
  const std::string count = std::to_string(outcome.models.size());
  for (const std::string& id : outcome.models)
    if (id.find("whisper") != std::string::npos)
      return {true, "Connexion réussie ! Modèle Whisper (" + id + ") actif (" + count +
                        " modèles disponibles au total)."};
  return {true, "Connexion réussie ! " + count + " modèle(s) trouvé(s) sur l'API Velis."};
}

// Takes all it needs as arguments and does not touch SettingsApp, which lets it run on the worker
// thread while the window goes on editing the settings.
ApiTestResult run_connection_test(const std::string& key, const std::string& api_url,
                                  const ListModelsFn& list_models) {
  return connection_test_result(list_models(key, api_url));
}

void start_connection_test(SettingsApp& app) {
  std::string key(unicode::trim(app.config.api_key));  // list_models takes its normal form
  // A blank key is answered here without a job, and the box replaces whatever an earlier test
  // left.
  if (!api_key_present(key)) {
    app.connection_test.result = ApiTestResult{false, MISSING_API_KEY_TEXT};
    return;
  }
  app.connection_test.result.reset();
  // Everything is captured by value: later edits of the key or URL in the window neither race with
  // the job nor change what it tests. The previous result is cleared first, so its box disappears
  // while the test runs.
  app.connection_test.job.start(*app.sys, [key = std::move(key), api_url = app.config.api_url,
                                           list_models = app.sys->services.list_models] {
    return run_connection_test(key, api_url, list_models);
  });
}

// ---- Rows and card content ------------------------------------------------------------------

void api_key_intro(const DrawContext& ctx) {
  const ThemePalette& p = ctx.palette;
  ui::Row row;
  row.add(ui::image(ctx.icons.tab_key, 22));
  row.add(ui::gap(8));
  row.add(ui::column(
      {ui::label({"Obtenir votre clé API Velis souveraine", ui::CARD_TITLE_SIZE, true, p.text}),
       ui::label({"L'API Velis est un service de l'État gratuit pour tous les agents publics et enseignants.",
                  ui::CAPTION_SIZE, false, p.muted_text})}));
  row.end();
}

void api_key_steps(const DrawContext& ctx) {
  const std::string steps[] = {
      "1. Rendez-vous sur Velis Playground avec votre compte académique (prenom.nom@ac-academie.fr ou Ombrin).",
      "2. Dans la rubrique « API Keys », générez un jeton personnel.",
      std::string("3. Copiez le jeton (commençant par ") + API_KEY_PREFIX + "...) et collez-le ci-dessous.",
  };
  for (const std::string& step : steps) ui::line(ui::label({step, ui::BODY_SIZE, false, ctx.palette.text}, true));
}

void api_key_links_row(const DrawContext& ctx) {
  const SettingsSystem& sys = *ctx.app.sys;
  const SettingsIcons& icons = ctx.icons;
  const ThemePalette& p = ctx.palette;
  ui::Row row;
  ui::ButtonStyle console = ui::with_icon(
      ui::accent_button(p, "open_key_console", "Ouvrir Velis Playground dans le navigateur", ui::BODY_SIZE),
      icons.ui_link, 14.0f);
  row.add(ui::button(std::move(console), [&sys] { sys.desktop.open_with_default_app(KEY_CONSOLE_URL); }));
  row.add(ui::gap(8));
  ui::ButtonStyle tutorial =
      ui::with_icon(ui::neutral_button(p, "open_key_tutorial", "Tutoriel vidéo (1 min 20)", ui::BODY_SIZE, true),
                    icons.ui_link, 14.0f);
  row.add(ui::button(std::move(tutorial), [&sys] { sys.desktop.open_with_default_app(KEY_TUTORIAL_URL); }));
  row.end();
}

// The references point into the SettingsApp, not into ctx, because the field and button callbacks
// write through them when the user acts.
void api_key_row(const DrawContext& ctx) {
  std::string& api_key = ctx.app.config.api_key;
  bool& dirty = ctx.app.dirty;
  bool& show_api_key = ctx.app.show_api_key;
  const SettingsSystem& sys = *ctx.app.sys;
  const ThemePalette& p = ctx.palette;
  ui::Row row;
  ui::FieldStyle field;
  field.id = "api_key";
  field.width = -170.0f;
  field.password = !show_api_key;
  // Typing edits the stored key in place and the text is not normalised here; only "Coller" does
  // that.
  ui::Item key_field = ui::text_field(std::move(field), api_key, [&dirty] { dirty = true; });
  if (!show_api_key) {
    // The swap sits inside the draw callback because building the item draws nothing yet. The
    // original callback is moved into the capture before the member is overwritten, and the fonts
    // are restored as soon as it returns, so the button labels that follow keep their stars.
    key_field.draw = [inner = std::move(key_field.draw)](const ImRect& rect) {
      StarDrawnAsBullet dots{ImGui::GetFont(), ui::font(ui::BODY_SIZE, false)};
      inner(rect);
    };
  }
  row.add(std::move(key_field));
  row.add(ui::button(ui::neutral_button(p, "api_key_show", show_api_key ? "Masquer" : "Afficher", ui::CONTROL_SIZE),
                     [&show_api_key] { show_api_key = !show_api_key; }));
  row.add(ui::button(ui::neutral_button(p, "api_key_paste", "Coller", ui::CONTROL_SIZE), [&api_key, &dirty, &sys] {
    // The clipboard function may be unset, and calling an empty std::function throws. It then
    // counts as no text, which leaves the key and the dirty mark alone.
    paste_api_key(api_key, dirty, sys.desktop.get_clipboard_text ? sys.desktop.get_clipboard_text() : std::nullopt);
  }));
  row.end();
}

void api_test_button(const DrawContext& ctx) {
  SettingsApp& app = ctx.app;
  const ThemePalette& p = ctx.palette;
  ui::ButtonStyle b = ui::with_icon(
      ui::accent_button(p, "api_test",
                        app.connection_test.job.running() ? "Test de connexion en cours..." : "Tester la connexion à l'API Velis",
                        ui::SUBTITLE_SIZE),
      ctx.icons.ui_check, 14.0f);
  // start_connection_test does not ask running() itself, so this flag has to stay tied to the job.
  b.enabled = !app.connection_test.job.running();
  ui::line(ui::button(std::move(b), [&app] { start_connection_test(app); }));
  // There is no result before the first test or during a running one, and the button then stands
  // alone.
  if (app.connection_test.result) {
    ui::vgap(8);
    api_test_result_box(ctx, *app.connection_test.result);
  }
}

// Fill, border and text colour all follow result.ok and must change together to stay readable. The
// leading mark repeats the verdict, so it does not rest on colour alone.
void api_test_result_box(const DrawContext& ctx, const ApiTestResult& result) {
  const ThemePalette& p = ctx.palette;
  ui::FrameStyle f;
  f.fill = result.ok ? p.success_box_fill : p.error_box_fill;
  f.border = result.ok ? p.success_box_border : p.error_box_border;
  f.border_width = 1.0f;
  f.radius = 6.0f;
  f.margin_left = f.margin_right = f.margin_top = f.margin_bottom = 10.0f;
  std::string text = (result.ok ? "✓ " : "⚠ ") + result.text;
  ui::line(ui::frame(
      f, ui::label({std::move(text), ui::BODY_SIZE, true, result.ok ? p.success_box_text : p.error_box_text}, true)));
}
