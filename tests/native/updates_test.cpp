// Model list and update check: their requests and every answer and error against a scripted
// transport, the model order, version parsing and comparison.
#include "core/updates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Scripted transport that records each request and hands out one prepared result. The function
// from send() holds a pointer to this object, so the object must outlive it and stay where it is.
// The result is moved out by the first call, so one object serves one request; the tests check the
// number of recorded requests.
struct OneShot {
  HttpResult result;
  std::vector<HttpRequest> requests;
  HttpSend send() {
    return [this](const HttpRequest& r) {
      requests.push_back(r);
      return std::move(result);
    };
  }
};

// Builds an answer whose status is known at once while its body comes only through read_body. With
// body_ok false the read fails, which lets a case pair a good status with a broken body. The
// reader holds its own copy of the body and can be called after this function has returned.
HttpResult answered(int status, std::string body, bool body_ok = true) {
  HttpResponse r;
  r.status = status;
  r.read_body = [body, body_ok](size_t limit) {
    if (!body_ok) return HttpBodyRead{false, {}, "délai d'attente dépassé"};
    return HttpBodyRead{true, body.substr(0, limit), {}};
  };
  return HttpResult::answered(std::move(r));
}

// Text that doesn't parse fails the test here as well as giving an empty list, so a test that
// expects no models can't pass on broken JSON.
std::vector<std::string> models_of(const std::string& json) {
  std::optional<JsonValue> v = parse_answer_json(json, nullptr);
  EXPECT_TRUE(v.has_value()) << json;
  return v ? model_ids_from_json(*v) : std::vector<std::string>{};
}

TEST(ModelIds, SpeechModelsFirstThenByteOrder) {
  // Entries without a string id are skipped: the object with no id, the bare string and the
  // numeric id. "A" (0x41) then sorts before "b" (0x62).
  EXPECT_EQ(models_of(R"({"data":[{"id":"b"},{"id":"whisper-1"},{"id":"A"},{"object":"model"},"s",{"id":5}]})"),
            (std::vector<std::string>{"whisper-1", "A", "b"}));
  std::vector<std::string> ids = {"llama-3", "whisper-large-v3", "Whisper-Large-V3", "gpt-4o-audio-preview"};
  std::stable_sort(ids.begin(), ids.end(), [](const std::string& a, const std::string& b) { return compare_model_ids(a, b); });
  // Three ids contain "whisper" or "audio" once lowered, so "llama-3" comes last although "l" is
  // below "w". Inside the group the original bytes decide: "W" is 0x57, "g" 0x67, "w" 0x77.
  EXPECT_EQ(ids, (std::vector<std::string>{"Whisper-Large-V3", "gpt-4o-audio-preview", "whisper-large-v3", "llama-3"}));
  // The class is found on the full lower-case form: "İ" lowers to "i" plus a combining dot, so
  // "zWHİSPER" is no speech model.
  EXPECT_TRUE(compare_model_ids("x-AUDIO", "a"));
  EXPECT_FALSE(compare_model_ids("zWH\u0130SPER", "a"));
  EXPECT_TRUE(compare_model_ids("zWHISPER", "a"));
  EXPECT_FALSE(compare_model_ids("a", "x-AUDIO"));
  EXPECT_TRUE(compare_model_ids("ab", "abc"));  // a proper prefix is less
  // Equal ids must not compare as less, or the comparison would break the strict ordering that
  // std::stable_sort requires.
  EXPECT_FALSE(compare_model_ids("abc", "abc"));
  // The first byte of "é" is 0xC3, or 195, above "z" at 122. As a signed char it would be negative
  // and sort first.
  EXPECT_TRUE(compare_model_ids("z", "\xC3\xA9"));  // bytes compare unsigned
  // Equal ids keep their order (stable sort).
  EXPECT_EQ(models_of(R"({"data":[{"id":"m","n":1},{"id":"m","n":2}]})"), (std::vector<std::string>{"m", "m"}));
}

// Well-formed JSON of another shape is no error: it gives no models, whether the top level, "data"
// or the entries are of the wrong type.
TEST(ModelIds, OtherShapesGiveTheEmptyList) {
  for (const char* json : {"{}", R"({"data":{}})", R"({"data":"x"})", "[]", R"([{"id":"a"}])", "null",
                           R"({"data":[1,null,[{"id":"a"}]]})"})
    EXPECT_TRUE(models_of(json).empty()) << json;
  // The last "data" counts when it is given twice.
  EXPECT_EQ(models_of(R"({"data":[{"id":"a"}],"data":[{"id":"b"}]})"), std::vector<std::string>{"b"});
}

// The same key and URL go into every case and only the answer changes, so the request checks at
// the end of the loop hold for successes and failures alike.
TEST(ListModels, RequestAndAnswers) {
  struct Case {
    const char* name;
    HttpResult result;
    bool ok;
    std::vector<std::string> models;
    std::string error;
  };
  std::vector<Case> cases;
  cases.push_back({"200", answered(200, R"({"data":[{"id":"b"},{"id":"whisper-1"}]})"), true, {"whisper-1", "b"}, ""});
  // JSON without a list is a success with no models, whereas a body that isn't JSON, as in the
  // next case, is a failure.
  cases.push_back({"200 other shape", answered(200, R"({"object":"list"})"), true, {}, ""});
  cases.push_back({"200 not json", answered(200, "<html>"), false, {}, "Erreur décodage JSON : syntaxe JSON invalide à l'octet 1"});
  cases.push_back({"200 unreadable", answered(200, "", false), false, {}, "Erreur décodage JSON : délai d'attente dépassé"});
  // A 401 has its own text and drops the body; a 403 takes the general form with status, reason
  // and body.
  cases.push_back({"401", answered(401, "nope"), false, {}, "Clé API invalide ou refusée (Erreur 401)."});
  cases.push_back({"403", answered(403, "interdit"), false, {}, "Erreur API (403 Forbidden) : interdit"});
  // With follow_redirects off, a redirect ends as an error, and the request with its Authorization
  // header is not repeated at another address.
  cases.push_back({"301", answered(301, ""), false, {}, "Erreur API (301 Moved Permanently) : "});
  // On an error status a failed read only leaves the text after the colon empty. On a 200 the read
  // error itself is reported.
  cases.push_back({"500 unreadable", answered(500, "", false), false, {}, "Erreur API (500 Internal Server Error) : "});
  cases.push_back({"no answer", HttpResult::failed(HttpFailureKind::Timeout, "délai d'attente dépassé (WinHTTP 12002)"),
                   false, {}, "Impossible de joindre l'API : délai d'attente dépassé (WinHTTP 12002)"});
  for (Case& k : cases) {
    OneShot server{std::move(k.result), {}};
    // The key loses its outer blanks and the "api=" prefix and goes out as "sk-1". The
    // transcription address, even with a trailing slash, leads to "/v1/models".
    ModelListOutcome out = list_models_with(" api= sk-1 ", "https://api.velis.fr/v1/audio/transcriptions/", server.send());
    EXPECT_EQ(out.ok, k.ok) << k.name;
    EXPECT_EQ(out.models, k.models) << k.name;
    EXPECT_EQ(out.error, k.error) << k.name;
    ASSERT_EQ(server.requests.size(), 1u);
    const HttpRequest& r = server.requests[0];
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.url, "https://api.velis.fr/v1/models");
    ASSERT_EQ(r.headers.size(), 1u);
    EXPECT_EQ(r.headers[0].name, "Authorization");
    EXPECT_EQ(r.headers[0].value, "Bearer sk-1");
    EXPECT_EQ(r.timeout_ms, std::optional<uint32_t>(10000));
    EXPECT_FALSE(r.follow_redirects);
  }
}

TEST(ListModels, NoRequestWithoutKeyOrToAPlainHttpHost) {
  // A prefix with nothing after it counts as no key, in either letter case, and is refused before
  // anything is sent.
  for (const char* key : {"", "  ", "api=", "API= "}) {
    OneShot server{answered(200, "{}"), {}};
    ModelListOutcome out = list_models_with(key, "https://api.velis.fr/v1/audio/transcriptions", server.send());
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, "Veuillez saisir une clé API.");
    EXPECT_TRUE(server.requests.empty());
  }
  OneShot server{answered(200, "{}"), {}};
  // This URL contains "/v1/", so the derived address stays on the plain http host and is refused.
  ModelListOutcome out = list_models_with("k", "http://example.org/v1/audio/transcriptions", server.send());
  EXPECT_EQ(out.error, KEY_DESTINATION_REFUSED_TEXT);
  EXPECT_TRUE(server.requests.empty());
  // The derived address is checked: a URL without "/v1/" falls back to the built-in https one.
  OneShot fallback{answered(200, "{}"), {}};
  EXPECT_TRUE(list_models_with("k", "http://example.org/other", fallback.send()).ok);
  ASSERT_EQ(fallback.requests.size(), 1u);
  EXPECT_EQ(fallback.requests[0].url, "https://api.velis.fr/v1/models");
}

// Each run of ASCII digits is one number and everything else only separates. A run too large for
// uint32_t is dropped, not clamped: 4294967295 is kept and 4294967296 vanishes, so
// "4294967295.4294967296.1" gives two numbers.
TEST(Versions, ParseVersion) {
  struct Case {
    const char* text;
    std::vector<uint32_t> list;
  };
  const Case cases[] = {
      {"3.1.0", {3, 1, 0}},
      {" 3.2.0 ", {3, 2, 0}},
      {"v3.1.1", {3, 1, 1}},
      {"3.1.0-beta2", {3, 1, 0, 2}},
      {"99999999999.0", {0}},
      {"4294967295.4294967296.1", {4294967295u, 1}},
      {"", {}},
      {"..", {}},
      {"3\xC3\xA9" "1", {3, 1}},
      {"\xD9\xA3.1", {1}},  // Arabic-Indic digit three is no ASCII digit
      {"007.08", {7, 8}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_version(c.text), c.list) << c.text;
  // pos carries the place from call to call. The second call passes over the oversized run and
  // returns 7; the third finds no more digits.
  size_t pos = 0;
  EXPECT_EQ(next_version_number("a12b99999999999c7", pos), std::optional<uint32_t>(12));
  EXPECT_EQ(next_version_number("a12b99999999999c7", pos), std::optional<uint32_t>(7));
  EXPECT_EQ(next_version_number("a12b99999999999c7", pos), std::nullopt);
}

TEST(Versions, ManifestIsNewer) {
  struct Case {
    const char* manifest;
    std::string version;
    bool newer;
  };
  const Case cases[] = {
      {R"({"version":" 3.2.0 "})", "3.2.0", true},
      {R"({"version":"3.1.0"})", "3.1.0", false},
      {R"({"version":"3.1"})", "3.1", false},
      {R"({"version":"3.1.0.1"})", "3.1.0.1", true},
      {R"({"version":"3.10.0"})", "3.10.0", true},
      {R"({"version":"3.9.9"})", "3.9.9", true},
      {R"({"version":"3.0.99"})", "3.0.99", false},
      {R"({"version":"v3.1.1"})", "v3.1.1", true},
      {R"({"version":"3.1.0-beta2"})", "3.1.0-beta2", true},
      {R"({"version":""})", "", false},
      {R"({})", "", false},
      {R"({"version":4})", "", false},
      {R"({"version":"99999999999.0"})", "99999999999.0", false},
      {R"(["3.2.0"])", "", false},
  };
  for (const Case& c : cases) {
    std::optional<JsonValue> v = parse_answer_json(c.manifest, nullptr);
    ASSERT_TRUE(v) << c.manifest;
    UpdateInfo info = update_info_from_json(*v);
    // The version keeps its text apart from outer blanks, so "v3.1.1" keeps its "v". A missing or
    // non-string version becomes empty, which is never newer here.
    EXPECT_EQ(info.version, c.version) << c.manifest;
    EXPECT_EQ(info.is_newer, c.newer) << c.manifest;
    EXPECT_EQ(info.current_version, "3.1.0");
  }
}

TEST(Versions, ManifestFields) {
  std::optional<JsonValue> v = parse_answer_json(
      R"({"version":"3.2.0","changelog":"  Correctifs\n","download_url":" https://parlora.fr/dl ","x":1})", nullptr);
  ASSERT_TRUE(v);
  UpdateInfo info = update_info_from_json(*v);
  EXPECT_EQ(info.changelog, "Correctifs");
  EXPECT_EQ(info.download_url, "https://parlora.fr/dl");
  // A missing or null download address, or a manifest that is no object, falls back to the home
  // page, so the field is filled in each of these cases.
  for (const char* m : {R"({"version":"3.2.0"})", R"({"download_url":null})", "[]", "\"x\""}) {
    v = parse_answer_json(m, nullptr);
    ASSERT_TRUE(v);
    info = update_info_from_json(*v);
    EXPECT_EQ(info.download_url, "https://parlora.fr/") << m;
    EXPECT_EQ(info.changelog, "") << m;
  }
}

TEST(CheckUpdate, RequestAndAnswers) {
  struct Case {
    const char* name;
    HttpResult result;
    bool ok;
    std::string error;
  };
  std::vector<Case> cases;
  cases.push_back({"200", answered(200, R"({"version":"3.2.0"})"), true, ""});
  // The body "missing" does not appear in the error, unlike in the model list, where the general
  // error form appends it.
  cases.push_back({"404", answered(404, "missing"), false, "Réponse serveur : HTTP 404 Not Found"});
  cases.push_back({"not json", answered(200, "<!doctype html>"), false, "Format JSON invalide : syntaxe JSON invalide à l'octet 1"});
  cases.push_back({"unreadable", answered(200, "", false), false, "Format JSON invalide : délai d'attente dépassé"});
  // A byte order mark gets its own message instead of the syntax error at byte 1.
  cases.push_back({"bom", answered(200, "\xEF\xBB\xBF{}"), false,
                   "Format JSON invalide : marque d'ordre des octets (BOM) en tête de la réponse"});
  cases.push_back({"no answer", HttpResult::failed(HttpFailureKind::Connect, "connexion impossible"), false,
                   "Impossible de joindre le serveur de mise à jour : connexion impossible"});
  for (Case& k : cases) {
    OneShot server{std::move(k.result), {}};
    UpdateCheckOutcome out = check_update_with("https://parlora.fr/version.json", server.send());
    EXPECT_EQ(out.ok, k.ok) << k.name;
    EXPECT_EQ(out.error, k.error) << k.name;
    if (out.ok) {
      EXPECT_TRUE(out.info.is_newer);
      EXPECT_EQ(out.info.version, "3.2.0");
    }
    ASSERT_EQ(server.requests.size(), 1u);
    EXPECT_EQ(server.requests[0].method, "GET");
    EXPECT_EQ(server.requests[0].url, "https://parlora.fr/version.json");
    // The update request carries no headers at all, so no API key goes with it.
    EXPECT_TRUE(server.requests[0].headers.empty());
    EXPECT_EQ(server.requests[0].timeout_ms, std::optional<uint32_t>(4000));
  }
  EXPECT_EQ(update_notice_body("3.2.0"),
            "Parlora v3.2.0 est disponible ! Rendez-vous dans À propos ou sur le site officiel.");
}

}  // namespace
