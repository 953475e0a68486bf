// The API-key tab ("Clé API"): where the key comes from (steps and links), the key field with
// "Afficher"/"Masquer" and "Coller", and the connection test on a worker thread with its result
// box. State changes are plain functions (tested natively); the rows draw and call them.
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "core/channel.h"
#include "core/updates.h"
#include "ui/draw_context.h"
#include "ui/settings_app.h"
#include "ui/toolkit.h"

using ListModelsFn = std::function<ModelListOutcome(const std::string& key, const std::string& api_url)>;

// ---- State changes ------------------------------------------------------------------------

// "Coller": a clipboard text replaces the key in its normal form (even when that is empty) and
// marks the edit; no text leaves everything as it was.
void paste_api_key(std::string& api_key, bool& dirty, const std::optional<std::string>& clipboard);
// The test button: a blank key gives the error box at once; otherwise the job starts with the
// trimmed key and api_url, and the window waits for its one message.
void start_connection_test(SettingsApp& app);
// The job's body: list_models, and the message for its answer.
ApiTestResult run_connection_test(const std::string& key, const std::string& api_url,
                                  const ListModelsFn& list_models);
// The message for an answer of list_models.
ApiTestResult connection_test_result(const ModelListOutcome& outcome);

// ---- Rows and card content (each row function draws one row) ----------------------------------

void api_key_intro(const DrawContext& ctx);
// The three numbered steps, each on its own line.
void api_key_steps(const DrawContext& ctx);
void api_key_links_row(const DrawContext& ctx);
// The key field bound to the record's api_key, "Afficher"/"Masquer" and "Coller".
void api_key_row(const DrawContext& ctx);
// The test button on its own line, then the result box when there is a result.
void api_test_button(const DrawContext& ctx);
void api_test_result_box(const DrawContext& ctx, const ApiTestResult& result);
