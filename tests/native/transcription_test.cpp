// The transcription policy against a scripted transport: the form bytes, the key, every row of
// the failure table, the retry pause and WARN lines, and the cleaning of the answer.
#include "core/transcription.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/punctuation.h"

namespace {

// One scripted step: a failure, or a status with its body.
struct Step {
  // When answered is false only kind and description matter; when it is true, status and the body
  // fields do. The description then serves as the read error if body_ok is false.
  bool answered = true;
  int status = 200;
  std::string body;
  bool body_ok = true;
  HttpFailureKind kind = HttpFailureKind::Other;
  std::string description;
};
// The braces fill Step by position, so these three helpers must follow the order of its members.
Step answer(int status, std::string body) { return {true, status, std::move(body), true, {}, {}}; }
Step unreadable(int status) { return {true, status, {}, false, {}, "connexion interrompue"}; }
Step fail(HttpFailureKind kind, std::string d = "échec") { return {false, 0, {}, true, kind, std::move(d)}; }

// Stands in for network, clock and random source at once. It takes one step from the script per
// send and records what was asked of it, so a test can check the calls as well as the outcome.
struct FakeServer {
  std::deque<Step> script;
  std::vector<HttpRequest> requests;
  std::vector<size_t> body_limits;  // what each read_body asked for
  std::vector<std::string> events;  // "send", "sleep 800", in order
  // Counts up by one per draw, which makes the boundaries of a test predictable and different from
  // one attempt to the next.
  uint64_t next_random = 0x0123456789abcdefull;

  // The callbacks hold a pointer to this object, so the server must stay alive and in place while
  // the returned environment is in use.
  TranscribeEnv env() {
    TranscribeEnv e;
    e.send = [this](const HttpRequest& r) {
      requests.push_back(r);
      events.push_back("send");
      // A send beyond the script becomes a failure of kind Other, which the policy does not retry.
      // The surplus call still shows in requests and events.
      if (script.empty()) return HttpResult::failed(HttpFailureKind::Other, "script exhausted");
      Step s = script.front();
      script.pop_front();
      if (!s.answered) return HttpResult::failed(s.kind, s.description);
      HttpResponse resp;
      resp.status = s.status;
      // The step is captured by value because the local copy is gone by the time the policy
      // decides to read the body, after send has returned.
      resp.read_body = [this, s](size_t limit) {
        body_limits.push_back(limit);
        if (!s.body_ok) return HttpBodyRead{false, {}, s.description};
        // Honours the limit as a capped read would: a longer body is cut, a shorter one comes back
        // whole.
        return HttpBodyRead{true, s.body.substr(0, limit), {}};
      };
      return HttpResult::answered(std::move(resp));
    };
    // Records the pause without waiting, so the retry tests take no real time.
    e.sleep_ms = [this](uint32_t ms) { events.push_back("sleep " + std::to_string(ms)); };
    e.random64 = [this] { return next_random++; };
    return e;
  }
};

// Captures log lines as level and message pairs for as long as it lives. The installed callback
// points at this object, so it must not be copied or moved while in place.
struct LogRecorder {
  std::vector<std::pair<std::string, std::string>> lines;
  LogBackend previous;
  LogRecorder() {
    previous = set_log_backend([this](std::string_view l, std::string_view m) { lines.emplace_back(l, m); });
  }
  // Putting the earlier backend back keeps later log calls from reaching a destroyed recorder.
  ~LogRecorder() { set_log_backend(previous); }
};

// Spoken punctuation is off, so the expected texts show only the trimming and character
// replacements.
Config keyed_config() {
  Config c;
  c.api_key = "sk-test";
  c.format_punctuation = false;
  return c;
}

// Not a playable recording: the zero byte, 0xFF and the closing CR LF are there because handling
// the body as a C string or as text lines would damage them.
std::vector<uint8_t> wav_bytes() { return {'R', 'I', 'F', 'F', 0, 1, 2, 0xFF, '\r', '\n'}; }

// The name must match exactly, case included. A missing header returns a marker, so it cannot be
// mistaken for one with an empty value.
std::string header(const HttpRequest& r, const std::string& name) {
  for (const HttpHeader& h : r.headers)
    if (h.name == name) return h.value;
  return "<absent>";
}

// Four values of 16 lowercase digits joined by three dashes make 67 characters. 0x1a checks the
// zero padding, and the last value checks that the letters come out in lower case.
TEST(Multipart, BoundaryIsFourZeroPaddedHexNumbers) {
  std::vector<uint64_t> values = {0, 0xffffffffffffffffull, 0x1a, 0xABCDEF0123456789ull};
  size_t i = 0;
  // Each call hands out the next value, so the expected text also fixes the order of the draws.
  EXPECT_EQ(multipart_boundary([&] { return values[i++]; }),
            "0000000000000000-ffffffffffffffff-000000000000001a-abcdef0123456789");
}

TEST(Multipart, BodyBytesAndLengthKnownInAdvance) {
  Config c = keyed_config();
  c.model = "whisper-large-v3";
  // The blanks around the language and the prompt must not reach the form: both appear trimmed in
  // the expected body.
  c.language = "  fr ";
  c.custom_prompt = " Vocabulaire : Parlora ";
  std::vector<uint8_t> wav = wav_bytes();
  HttpRequest r = build_transcription_request(wav, c, "sk-test", "B0UND");
  // Built from a pair of iterators so that the zero byte inside does not end the string.
  std::string wav_text(wav.begin(), wav.end());
  const std::string expected =
      "--B0UND\r\n"
      "Content-Disposition: form-data; name=\"file\"; filename=\"speech.wav\"\r\n"
      "Content-Type: audio/wav\r\n"
      "\r\n" + wav_text + "\r\n"
      "--B0UND\r\n"
      "Content-Disposition: form-data; name=\"model\"\r\n"
      "\r\n"
      "whisper-large-v3\r\n"
      "--B0UND\r\n"
      "Content-Disposition: form-data; name=\"language\"\r\n"
      "\r\n"
      "fr\r\n"
      "--B0UND\r\n"
      "Content-Disposition: form-data; name=\"prompt\"\r\n"
      "\r\n"
      "Vocabulaire : Parlora\r\n"
      "--B0UND--\r\n";
  // The comparison is byte for byte, so it covers the CR LF endings, the blank line before each
  // content and the two dashes that close the last delimiter.
  EXPECT_EQ(request_body_bytes(r), expected);
  EXPECT_EQ(r.method, "POST");
  // With redirects off, a 302 comes back to the policy as an ordinary error status, as the failure
  // table expects.
  EXPECT_FALSE(r.follow_redirects);
  EXPECT_FALSE(r.timeout_ms.has_value());
  EXPECT_EQ(header(r, "Content-Type"), "multipart/form-data; boundary=B0UND");
  EXPECT_EQ(header(r, "Authorization"), "Bearer sk-test");

  std::string lang, prompt;
  std::vector<MultipartPart> parts = transcription_parts(wav, c, lang, prompt);
  // The length is worked out from the parts and the boundary alone, and must equal the size of the
  // body written out above.
  EXPECT_EQ(multipart_body_length(parts, "B0UND"), expected.size());
}

// A body in pieces is only views into memory owned elsewhere. The test checks that the request
// itself shares ownership of that memory, and that the joined pieces equal the body built in one
// string.
TEST(Multipart, TheWavGoesOutFromItsOwnBufferAndOutlivesTheCaller) {
  auto wav = std::make_shared<std::vector<uint8_t>>(wav_bytes());
  const char* const wav_data = reinterpret_cast<const char*>(wav->data());
  Config c = keyed_config();
  HttpRequest r = build_transcription_request(SharedWav(wav), c, "k", "B0UND");
  // The WAV is one piece of the body, pointing into the recording's own bytes: nothing copied.
  ASSERT_EQ(r.body_pieces.size(), 3u);
  // Equal addresses, not just equal bytes, prove that the recording was not duplicated. Piece 0 is
  // the form text before the WAV and piece 2 the text after it.
  EXPECT_EQ(r.body_pieces[1].data(), wav_data);
  EXPECT_EQ(r.body_pieces[1].size(), wav->size());
  // The content travels in body_pieces, so the plain body string stays empty.
  EXPECT_TRUE(r.body.empty());
  std::string lang, prompt;
  // The single-string builder serves as the reference for what the joined pieces must contain.
  std::string whole = build_multipart_body(transcription_parts(*wav, c, lang, prompt), "B0UND");
  EXPECT_EQ(request_body_bytes(r), whole);
  EXPECT_EQ(request_body_size(r), whole.size());
  // The request (and any copy of it) keeps the bytes alive once the worker let go of them.
  HttpRequest copy = r;
  wav.reset();
  // With the caller's pointer released and the first request overwritten, the copy is the last
  // holder of the WAV and of the form text around it. The checks below read all three pieces.
  r = HttpRequest{};
  EXPECT_EQ(copy.body_pieces[1].data(), wav_data);
  EXPECT_EQ(request_body_bytes(copy), whole);
}

// The file and the model are always sent, in that order. The language and then the prompt follow
// only if something is left after trimming, and a no-break space counts as blank.
TEST(Multipart, OptionalPartsAndUntrimmedModelAndUrl) {
  struct Case {
    const char* language;
    const char* prompt;
    const char* model;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"fr", "", "whisper-large-v3", {"file", "model", "language"}},
      {"", "", "whisper-large-v3", {"file", "model"}},
      {"   ", " \t\u00A0", "m", {"file", "model"}},
      {"", "contexte", "m", {"file", "model", "prompt"}},
      {"en", "p", "", {"file", "model", "language", "prompt"}},
  };
  for (const Case& k : cases) {
    Config c = keyed_config();
    c.language = k.language;
    c.custom_prompt = k.prompt;
    c.model = k.model;
    std::vector<uint8_t> wav = wav_bytes();
    std::string lang, prompt;
    std::vector<MultipartPart> parts = transcription_parts(wav, c, lang, prompt);
    std::vector<std::string> names;
    for (const MultipartPart& p : parts) names.push_back(p.name);
    EXPECT_EQ(names, k.names) << "language '" << k.language << "' prompt '" << k.prompt << "'";
    // The model can be read at index 1 because no optional part comes before it.
    EXPECT_EQ(parts[1].content, k.model);
    HttpRequest r = build_transcription_request(wav, c, "k", "b");
    // The size of the pieces must agree with the computed length for each mix of parts, not only
    // when all four are present.
    EXPECT_EQ(request_body_size(r), multipart_body_length(parts, "b"));
  }
  // A model with spaces and a URL are sent exactly as stored.
  Config c = keyed_config();
  c.model = " m ";
  c.api_url = "https://api.velis.fr/v1/audio/transcriptions?x=1";
  std::vector<uint8_t> wav = wav_bytes();
  HttpRequest r = build_transcription_request(wav, c, "k", "b");
  // Unlike the language and the prompt, the model keeps its outer spaces.
  EXPECT_NE(request_body_bytes(r).find("name=\"model\"\r\n\r\n m \r\n"), std::string::npos);
  EXPECT_EQ(r.url, c.api_url);
  // An empty model still sends its part.
  c.model = "";
  r = build_transcription_request(wav, c, "k", "b");
  // Two CR LF pairs end the part's header and a third closes the empty content, so the next
  // delimiter follows at once.
  EXPECT_NE(request_body_bytes(r).find("name=\"model\"\r\n\r\n\r\n--b"), std::string::npos);
}

// The key is trimmed, loses a leading "api=" in any letter case, and is trimmed again: "  api=
// sk-abc  " becomes "sk-abc". "API" without the equals sign is a key like any other, while "API="
// leaves nothing.
TEST(Transcribe, KeyNormalFormAndEmptyKeyMakesNoRequest) {
  struct Case {
    const char* stored;
    const char* sent;  // nullptr: no request
  };
  const Case cases[] = {
      {"  api=  sk-abc  ", "sk-abc"}, {"API=sk-def", "sk-def"}, {"API", "API"},
      {"API=", nullptr},              {" \t\n", nullptr},       {"", nullptr},
      {"\u3000api=\u00A0", nullptr},
  };
  for (const Case& k : cases) {
    FakeServer server;
    // A good answer is waiting even for the rows that must not send, so a request made by mistake
    // would turn into a success and fail the checks.
    server.script = {answer(200, R"({"text":"ok"})")};
    Config c = keyed_config();
    c.api_key = k.stored;
    TranscriptionOutcome out = transcribe_with(wav_bytes(), c, server.env());
    if (!k.sent) {
      EXPECT_FALSE(out.ok) << k.stored;
      // The refusal is an ordinary failed outcome whose text is meant for the user.
      EXPECT_EQ(out.text, "Aucune clé API configurée. Veuillez renseigner votre clé API Velis.");
      EXPECT_TRUE(server.requests.empty());
    } else {
      ASSERT_EQ(server.requests.size(), 1u) << k.stored;
      EXPECT_EQ(header(server.requests[0], "Authorization"), std::string("Bearer ") + k.sent);
      EXPECT_TRUE(out.ok);
    }
  }
}

TEST(Transcribe, KeyOnlyOverHttpsOrToLoopback) {
  struct Case {
    const char* url;
    bool sent;
  };
  const Case cases[] = {
      {"https://api.velis.fr/v1/audio/transcriptions", true},
      {"HTTPS://example.org/x", true},
      {"http://127.0.0.1:8080/v1/audio/transcriptions", true},
      {"http://localhost/v1", true},
      {"http://LocalHost:9/v1", true},
      {"http://[::1]:8000/v1", true},
      {"http://api.velis.fr/v1/audio/transcriptions", false},
      {"http://127.0.0.2/", false},
      {"http://localhost.evil.example/", false},
      {"http://127.0.0.1.nip.io/", false},
      {"http://10.0.0.1/", false},
  };
  for (const Case& k : cases) {
    FakeServer server;
    server.script = {answer(200, R"({"text":"ok"})")};
    Config c = keyed_config();
    c.api_url = k.url;
    TranscriptionOutcome out = transcribe_with(wav_bytes(), c, server.env());
    // A refusal has to come before the first send: once a request has gone out, the key has gone
    // with it.
    EXPECT_EQ(server.requests.size(), k.sent ? 1u : 0u) << k.url;
    if (!k.sent) {
      EXPECT_EQ(out.text, KEY_DESTINATION_REFUSED_TEXT) << k.url;
    }
    EXPECT_EQ(out.ok, k.sent) << k.url;
  }
}

// Every row of the failure table, as the transport sees it.
TEST(Transcribe, FailureTable) {
  using K = HttpFailureKind;
  // The WARN line announces a new attempt, so it appears only after a first failure that will be
  // retried. Connect and timeout failures share this wording, while gateway errors name their
  // status.
  const std::string warn_net = "[velis] Erreur réseau transitoire (tentative 1/2), nouvel essai...";
  const std::string warn_503 = "[velis] Erreur serveur 503 Service Unavailable (tentative 1/2), nouvel essai...";
  struct Case {
    const char* name;
    std::vector<Step> script;
    bool ok;
    std::string text;
    // The full order of calls: it shows that the pause lies between the two sends and that none
    // follows the last.
    std::vector<std::string> events;
    std::vector<std::string> warns;
  };
  const std::vector<std::string> once = {"send"};
  // Two sends is the ceiling: a second failure is final, whatever its kind.
  const std::vector<std::string> twice = {"send", "sleep 800", "send"};
  const std::string conn = "Erreur de connexion Internet à l'API Velis (api.velis.fr).";
  const std::string timeout = "Délai d'attente dépassé (timeout) lors de l'appel à l'API Velis.";
  // Connect, timeout, 502, 503 and 504 are retried once; the other failures, 500 included, end at
  // the first answer. After a retry the last result alone decides the text. Byte positions in JSON
  // errors count from 1: {"text":"a"} takes 12 bytes, the space is the 13th, and the stray x is
  // reported at 14.
  const std::vector<Case> cases = {
      {"200", {answer(200, R"({"text":"Bonjour"})")}, true, "Bonjour", once, {}},
      {"204 other 2xx", {answer(201, R"({"text":"x"})")}, true, "x", once, {}},
      {"connect then 200", {fail(K::Connect), answer(200, R"({"text":"a"})")}, true, "a", twice, {warn_net}},
      {"timeout then 200", {fail(K::Timeout), answer(200, R"({"text":"a"})")}, true, "a", twice, {warn_net}},
      {"timeout twice", {fail(K::Timeout), fail(K::Timeout)}, false, timeout, twice, {warn_net}},
      {"connect twice", {fail(K::Connect), fail(K::Connect)}, false, conn, twice, {warn_net}},
      {"connect then timeout", {fail(K::Connect), fail(K::Timeout)}, false, timeout, twice, {warn_net}},
      {"timeout then connect", {fail(K::Timeout), fail(K::Connect)}, false, conn, twice, {warn_net}},
      {"other failure", {fail(K::Other, "URL invalide")}, false, "Erreur réseau Velis : URL invalide", once, {}},
      {"connect then other", {fail(K::Connect), fail(K::Other, "connexion perdue")}, false,
       "Erreur réseau Velis : connexion perdue", twice, {warn_net}},
      {"503 then 200", {answer(503, "busy"), answer(200, R"({"text":"ok"})")}, true, "ok", twice, {warn_503}},
      {"502 then 200", {answer(502, ""), answer(200, R"({"text":"ok"})")}, true, "ok", twice,
       {"[velis] Erreur serveur 502 Bad Gateway (tentative 1/2), nouvel essai..."}},
      {"504 then 200", {answer(504, ""), answer(200, R"({"text":"ok"})")}, true, "ok", twice,
       {"[velis] Erreur serveur 504 Gateway Timeout (tentative 1/2), nouvel essai..."}},
      {"503 twice", {answer(503, "first"), answer(503, "second body")}, false,
       "Erreur API Velis (503 Service Unavailable) : second body", twice, {warn_503}},
      {"503 then timeout", {answer(503, ""), fail(K::Timeout)}, false, timeout, twice, {warn_503}},
      {"timeout then 503", {fail(K::Timeout), answer(503, "x")}, false,
       "Erreur API Velis (503 Service Unavailable) : x", twice, {warn_net}},
      {"500", {answer(500, "boom")}, false, "Erreur API Velis (500 Internal Server Error) : boom", once, {}},
      {"401", {answer(401, "no")}, false, "Erreur 401 : Clé API Velis invalide ou expirée.", once, {}},
      {"403", {answer(403, "no")}, false, "Erreur 403 : Accès interdit avec cette clé API.", once, {}},
      {"429", {answer(429, "no")}, false, "Erreur 429 : Trop de requêtes ou quota dépassé.", once, {}},
      {"302 not followed", {answer(302, "")}, false, "Erreur API Velis (302 Found) : ", once, {}},
      {"unknown status", {answer(599, "x")}, false, "Erreur API Velis (599 <unknown status code>) : x", once, {}},
      {"error body unreadable", {unreadable(500)}, false, "Erreur API Velis (500 Internal Server Error) : ", once, {}},
      {"2xx html", {answer(200, "<html><body>Bad</body></html>")}, false,
       "Erreur décodage réponse JSON : syntaxe JSON invalide à l'octet 1", once, {}},
      {"2xx unreadable", {unreadable(200)}, false, "Erreur décodage réponse JSON : connexion interrompue", once, {}},
      {"2xx empty", {answer(200, "")}, false, "Erreur décodage réponse JSON : réponse vide", once, {}},
      // No string "text": an error of its own (the audio stays kept for Retry), not silence.
      {"2xx error string", {answer(200, R"({"error": "  quota dépassé  "})")}, false,
       "Réponse de l'API Velis sans texte de transcription : quota dépassé", once, {}},
      {"2xx OpenAI-style error object", {answer(200, R"({"error": {"message": "model overloaded", "code": 1}})")},
       false, "Réponse de l'API Velis sans texte de transcription : model overloaded", once, {}},
      {"2xx error without words", {answer(200, R"({"error": {"code": 1}})")}, false,
       "Réponse de l'API Velis sans texte de transcription.", once, {}},
      {"2xx text 42", {answer(200, R"({"text": 42})")}, false, "Réponse de l'API Velis sans texte de transcription.",
       once, {}},
      {"2xx text null", {answer(200, R"({"text": null, "error": "x"})")}, false,
       "Réponse de l'API Velis sans texte de transcription : x", once, {}},
      {"2xx empty object", {answer(200, "{}")}, false, "Réponse de l'API Velis sans texte de transcription.", once, {}},
      {"2xx array", {answer(200, "[1,2]")}, false, "Réponse de l'API Velis sans texte de transcription.", once, {}},
      {"2xx string", {answer(200, "\"text\"")}, false, "Réponse de l'API Velis sans texte de transcription.", once,
       {}},
      {"2xx empty text is no speech", {answer(200, R"({"text": "", "error": "ignored"})")}, true, "", once, {}},
      {"2xx blank text is no speech", {answer(200, R"({"text": " \u00a0 "})")}, true, "", once, {}},
      {"2xx repeated text: last wins", {answer(200, R"({"text":"a","text":"b"})")}, true, "b", once, {}},
      {"2xx trailing garbage", {answer(200, R"({"text":"a"} x)")}, false,
       "Erreur décodage réponse JSON : syntaxe JSON invalide à l'octet 14", once, {}},
  };
  for (const Case& k : cases) {
    // A new server and recorder for each row keep events and warnings from spilling into the next
    // one.
    FakeServer server;
    server.script.assign(k.script.begin(), k.script.end());
    LogRecorder log;
    TranscriptionOutcome out = transcribe_with(wav_bytes(), keyed_config(), server.env());
    EXPECT_EQ(out.ok, k.ok) << k.name;
    EXPECT_EQ(out.text, k.text) << k.name;
    EXPECT_EQ(server.events, k.events) << k.name;
    // Every captured line must be a WARN, so a message at another level fails the row instead of
    // being filtered out.
    std::vector<std::string> warns;
    for (const auto& l : log.lines) {
      EXPECT_EQ(l.first, "WARN") << k.name << ": " << l.second;
      warns.push_back(l.second);
    }
    EXPECT_EQ(warns, k.warns) << k.name;
  }
}

// Each attempt builds its request anew. The first draws four values starting at the seed, ending
// in cdef, cdf0, cdf1 and cdf2, and the second carries on from cdf3.
TEST(Transcribe, EachAttemptHasANewBoundaryAndTheSameParts) {
  FakeServer server;
  server.script = {answer(503, ""), answer(200, R"({"text":"ok"})")};
  transcribe_with(wav_bytes(), keyed_config(), server.env());
  ASSERT_EQ(server.requests.size(), 2u);
  std::string ct1 = header(server.requests[0], "Content-Type");
  std::string ct2 = header(server.requests[1], "Content-Type");
  EXPECT_NE(ct1, ct2);
  EXPECT_EQ(ct1, "multipart/form-data; boundary=0123456789abcdef-0123456789abcdf0-0123456789abcdf1-0123456789abcdf2");
  // The boundary is what follows the first equals sign in the header.
  std::string b1 = ct1.substr(ct1.find('=') + 1), b2 = ct2.substr(ct2.find('=') + 1);
  std::string body1 = request_body_bytes(server.requests[0]), body2 = request_body_bytes(server.requests[1]);
  // Replacing each occurrence of the boundary with the same letter leaves only the parts to
  // compare. The loop ends because the replacement does not contain the boundary.
  for (size_t p; (p = body1.find(b1)) != std::string::npos;) body1.replace(p, b1.size(), "B");
  for (size_t p; (p = body2.find(b2)) != std::string::npos;) body2.replace(p, b2.size(), "B");
  EXPECT_EQ(body1, body2);
}

// An error body is shown to the user, so it is read up to a cap and turned into valid text
// whatever bytes it holds.
TEST(Transcribe, ErrorBodiesAreCappedAndReadAsText) {
  FakeServer server;
  std::string huge(200 * 1024, 'x');
  server.script = {answer(500, huge)};
  TranscriptionOutcome out = transcribe_with(wav_bytes(), keyed_config(), server.env());
  const std::string prefix = "Erreur API Velis (500 Internal Server Error) : ";
  // The text stops at the cap with no sign of the cut, unlike a service message taken from a 2xx
  // answer, which ends in dots.
  EXPECT_EQ(out.text, prefix + std::string(ERROR_BODY_MAX_BYTES, 'x'));
  // One entry means one read, and the cap was passed to the transport instead of being applied
  // after reading all 200 KiB.
  EXPECT_EQ(server.body_limits, std::vector<size_t>{ERROR_BODY_MAX_BYTES});

  // Invalid UTF-8 is replaced, the rest kept.
  FakeServer bad;
  // C3 opens a two-byte character but a space follows, and FF can never occur in UTF-8. Each
  // becomes one replacement character, and the space after C3 survives.
  bad.script = {answer(400, "caf\xC3 \xFF!")};
  out = transcribe_with(wav_bytes(), keyed_config(), bad.env());
  EXPECT_EQ(out.text, "Erreur API Velis (400 Bad Request) : caf\uFFFD \uFFFD!");

  // A retried 503 is dropped unread.
  FakeServer retry;
  retry.script = {answer(503, "x"), answer(200, R"({"text":""})")};
  transcribe_with(wav_bytes(), keyed_config(), retry.env());
  // The only read belongs to the second answer; reading the 503 would have put its own limit in
  // front.
  EXPECT_EQ(retry.body_limits, std::vector<size_t>{SUCCESS_BODY_MAX_BYTES + 1});
}

// The order matters: white space is trimmed first, then characters are replaced or removed.
// Trimming stops at a zero-width space, which is not white space, so the blank behind it is still
// there once that character is removed.
TEST(Cleaning, TrimThenReplacements) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Curly quotes and the ellipsis become plain ASCII, no-break spaces become ordinary ones, and
  // zero-width characters vanish.
  const Case cases[] = {
      {"  Bonjour\u00A0!  ", "Bonjour !"},
      {"l\u2019\u00E9t\u00E9\u2026", "l'été..."},
      {"\u2018a\u2019 \u201Cb\u201D", "'a' \"b\""},
      {"\u200B Bonjour", " Bonjour"},  // the zero-width space goes after the trim
      {"a\uFEFFb\u202Fc", "ab c"},
      {"\u3000\n\tx\u2028", "x"},
      {"", ""},
      {"\u00A0", ""},  // no-break space is white space: trimmed first
  };
  for (const Case& c : cases) EXPECT_EQ(clean_transcription_text(c.in), c.out) << c.in;
}

TEST(Cleaning, AnswerWithAndWithoutSpokenPunctuation) {
  const std::string body = "{\"text\":\"\\u200b bonjour virgule \\u00e7a va point\"}";
  TranscriptionOutcome off = transcription_from_answer(body, false);
  EXPECT_TRUE(off.ok);
  EXPECT_EQ(off.text, " bonjour virgule ça va point");
  TranscriptionOutcome on = transcription_from_answer(body, true);
  EXPECT_TRUE(on.ok);
  // Spoken punctuation runs on the cleaned text, including its leading blank. This line ties the
  // result to the shared function, and the next one pins the actual words.
  EXPECT_EQ(on.text, apply_spoken_punctuation(" bonjour virgule ça va point"));
  EXPECT_EQ(on.text, "Bonjour, ça va.");
}

TEST(Transcribe, SuccessBodyOverEightMebibytesIsAnError) {
  // A body of exactly the cap is read and parsed; one byte more is refused before parsing.
  const std::string text(SUCCESS_BODY_MAX_BYTES - 11, 'a');
  const std::string exact = R"({"text":")" + text + "\"}";
  ASSERT_EQ(exact.size(), SUCCESS_BODY_MAX_BYTES);
  FakeServer fits;
  fits.script = {answer(200, exact)};
  TranscriptionOutcome out = transcribe_with(wav_bytes(), keyed_config(), fits.env());
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.text.size(), text.size());

  FakeServer over;
  // A trailing space is still valid JSON, so only the size can be the reason for the refusal.
  over.script = {answer(200, exact + " ")};
  out = transcribe_with(wav_bytes(), keyed_config(), over.env());
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.text, "Erreur décodage réponse JSON : réponse trop volumineuse (plus de 8 Mio)");
  // Asking for one byte beyond the cap is what tells a body of exactly the cap from a longer one;
  // a read limited to the cap would return the same number of bytes for both.
  EXPECT_EQ(over.body_limits, std::vector<size_t>{SUCCESS_BODY_MAX_BYTES + 1});
}

// The cut falls at 300 characters, not bytes. Each é takes two bytes, so 600 bytes are kept out of
// 800, and no character is split. The dots come on top of the 300.
TEST(Cleaning, LongServiceErrorIsCutByCharacters) {
  std::string message;
  for (int i = 0; i < 400; ++i) message += "é";
  TranscriptionOutcome out = transcription_from_answer(R"({"error": ")" + message + "\"}", false);
  EXPECT_FALSE(out.ok);
  std::string want = "Réponse de l'API Velis sans texte de transcription : ";
  for (int i = 0; i < 300; ++i) want += "é";
  EXPECT_EQ(out.text, want + "...");
}

// The request carries no header at all, so no key leaves with it. It sets its own limit of 4000
// ms, where a transcription request leaves the timeout unset.
TEST(Warmup, HeadWithoutKeyFourSeconds) {
  HttpRequest r = build_warmup_request("https://api.velis.fr/v1/models");
  EXPECT_EQ(r.method, "HEAD");
  EXPECT_EQ(r.url, "https://api.velis.fr/v1/models");
  EXPECT_EQ(r.timeout_ms, std::optional<uint32_t>(4000));
  EXPECT_TRUE(r.headers.empty());
  EXPECT_TRUE(request_body_bytes(r).empty());
}

}  // namespace
