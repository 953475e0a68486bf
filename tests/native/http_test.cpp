// The transport-neutral pieces every HTTP caller relies on: status texts, URL reading (which also
// decides where the key may go), and the descriptions of unusable JSON answers.
#include "core/http.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(HttpStatus, NumberAndReasonPhrase) {
  struct Case {
    int status;
    const char* text;
  };
  // The last three rows have no reason phrase and get a placeholder after the number. That has no
  // bearing on success: 299 has no phrase but still counts as one.
  const Case cases[] = {
      {200, "200 OK"},
      {302, "302 Found"},
      {401, "401 Unauthorized"},
      {403, "403 Forbidden"},
      {404, "404 Not Found"},
      {429, "429 Too Many Requests"},
      {500, "500 Internal Server Error"},
      {502, "502 Bad Gateway"},
      {503, "503 Service Unavailable"},
      {504, "504 Gateway Timeout"},
      {299, "299 <unknown status code>"},
      {599, "599 <unknown status code>"},
      {999, "999 <unknown status code>"},
  };
  for (const Case& c : cases) EXPECT_EQ(http_status_text(c.status), c.text);
  EXPECT_TRUE(http_status_is_success(200));
  EXPECT_TRUE(http_status_is_success(299));
  EXPECT_FALSE(http_status_is_success(199));
  EXPECT_FALSE(http_status_is_success(300));
}

TEST(HttpUrl, Parse) {
  struct Case {
    const char* url;
    bool https;
    const char* host;
    int port;
    const char* path;
  };
  // The rows fix the normal form: the scheme is matched without case, a missing or empty port
  // becomes the scheme's default, and a missing path becomes "/", even before a query. The
  // fragment is dropped, IPv6 brackets are removed from the host, and non-ASCII path bytes are
  // percent-encoded.
  const Case ok[] = {
      {"https://api.velis.fr/v1/audio/transcriptions", true, "api.velis.fr", 443, "/v1/audio/transcriptions"},
      {"HTTP://127.0.0.1:8080", false, "127.0.0.1", 8080, "/"},
      {"http://localhost:9/a?b=c#frag", false, "localhost", 9, "/a?b=c"},
      {"https://h?q", true, "h", 443, "/?q"},
      {"http://[::1]:8000/v1/models", false, "::1", 8000, "/v1/models"},
      {"http://h:/x", false, "h", 80, "/x"},
      {"https://h/caf\xC3\xA9", true, "h", 443, "/caf%C3%A9"},
  };
  for (const Case& c : ok) {
    std::optional<HttpUrl> u = parse_http_url(c.url);
    ASSERT_TRUE(u) << c.url;
    EXPECT_EQ(u->https, c.https) << c.url;
    EXPECT_EQ(u->host, c.host) << c.url;
    EXPECT_EQ(u->port, c.port) << c.url;
    EXPECT_EQ(u->path_and_query, c.path) << c.url;
  }
  // Ports must lie in 1 to 65535. User information before "@" is refused, as it could make the
  // real host easy to misread. Spaces and line ends are refused rather than trimmed, and hosts may
  // hold neither percent escapes nor non-ASCII bytes.
  for (const char* bad : {"", "api.velis.fr/v1", "ftp://h/", "https://", "https:///x", "https://user@h/",
                          "https://h@127.0.0.1/", "http://h:0/", "http://h:65536/", "http://h:8a/", "http://[::1/",
                          " https://h/", "https://h/ x", "https://h/\n", "https://h\xC3\xA9/", "http://[zz]/",
                          "http://[::1]x/", "http://h%2e/", "https://h:123456/"})
    EXPECT_FALSE(parse_http_url(bad)) << bad;
}

TEST(HttpUrl, KeyDestination) {
  // No value means no objection. HTTPS may go to any host, plain HTTP only to this machine; text
  // that is no URL gets no objection here either.
  for (const char* allowed : {"https://api.velis.fr/", "https://10.1.2.3/", "http://127.0.0.1/", "http://[::1]/",
                              "http://localhost:1234/", "http://LOCALHOST/", "not a url"})
    EXPECT_FALSE(key_destination_refusal(allowed)) << allowed;
  for (const char* refused : {"http://api.velis.fr/", "http://127.0.0.1.example/", "http://[::2]/", "http://127.1/",
                              "http://localhost./", "Http://192.168.0.1:80/"})
    EXPECT_EQ(key_destination_refusal(refused).value_or(""), KEY_DESTINATION_REFUSED_TEXT) << refused;
}

TEST(HttpBodyLength, ContentLengthUnlessTheFramingSaysOtherwise) {
  struct Case {
    const char* what;
    const char* method;
    int status;
    std::optional<std::string_view> content_length;
    bool transfer_encoding;
    std::optional<uint64_t> announced;
  };
  const Case cases[] = {
      {"plain length", "GET", 200, "14", false, 14},
      {"blanks around", "POST", 500, " 14\t", false, 14},
      {"zero", "GET", 200, "0", false, 0},
      {"beyond 2^31", "GET", 200, "2147483648", false, 2147483648ull},
      {"chunked framing wins over the length", "POST", 200, "100", true, std::nullopt},
      {"chunked, smaller length", "GET", 404, "5", true, std::nullopt},
      {"no header: the close ends it", "GET", 200, std::nullopt, false, std::nullopt},
      {"HEAD announces the GET's length", "HEAD", 200, "14", false, std::nullopt},
      {"204 has no body", "GET", 204, "14", false, std::nullopt},
      {"304 has no body", "GET", 304, "14", false, std::nullopt},
      {"1xx has no body", "GET", 100, "14", false, std::nullopt},
      {"not a number", "GET", 200, "14a", false, std::nullopt},
      {"empty", "GET", 200, "", false, std::nullopt},
      {"negative", "GET", 200, "-1", false, std::nullopt},
      {"too many digits", "GET", 200, "99999999999999999999", false, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(announced_body_length(c.method, c.status, c.content_length, c.transfer_encoding), c.announced) << c.what;
}

TEST(TlsFailure, EachCertificateProblemHasItsText) {
  struct Case {
    const char* what;
    uint32_t problems;
    const char* text;
  };
  const Case cases[] = {
      {"untrusted root", TLS_UNTRUSTED_ROOT, "certificat émis par une autorité non reconnue"},
      {"wrong name", TLS_WRONG_NAME, "le certificat ne correspond pas au nom du serveur"},
      {"expired", TLS_CERT_DATE_INVALID, "certificat expiré ou pas encore valide"},
      {"revoked", TLS_CERT_REVOKED, "certificat révoqué"},
      {"revocation check failed", TLS_REVOCATION_CHECK_FAILED, "échec de la connexion sécurisée (TLS)"},
      {"invalid certificate", TLS_INVALID_CERT, "échec de la connexion sécurisée (TLS)"},
      {"channel error", TLS_CHANNEL_ERROR, "échec de la connexion sécurisée (TLS)"},
      {"no flags", 0, "échec de la connexion sécurisée (TLS)"},
      {"unknown bit", 0x100, "échec de la connexion sécurisée (TLS)"},
      // A self-signed certificate for another host: the root is what the user must see first.
      {"untrusted root and wrong name", TLS_UNTRUSTED_ROOT | TLS_WRONG_NAME,
       "certificat émis par une autorité non reconnue"},
      {"wrong name and expired", TLS_WRONG_NAME | TLS_CERT_DATE_INVALID,
       "le certificat ne correspond pas au nom du serveur"},
      {"revoked beats everything", 0x800000FF, "certificat révoqué"},
      {"expired, revocation unknown", TLS_CERT_DATE_INVALID | TLS_REVOCATION_CHECK_FAILED,
       "certificat expiré ou pas encore valide"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe_tls_failure(c.problems), c.text) << c.what;
}

TEST(AnswerJson, FailureDescriptions) {
  struct Case {
    std::string body;
    const char* description;
  };
  const Case cases[] = {
      {"", "réponse vide"},
      {" \r\n", "réponse vide"},
      {"\xEF\xBB\xBF{}", "marque d'ordre des octets (BOM) en tête de la réponse"},
      {"{\"text\":\"\xFF\"}", "la réponse n'est pas du texte UTF-8 valide"},
      {"<html>", "syntaxe JSON invalide à l'octet 1"},
      {"{\"a\":1,}", "syntaxe JSON invalide à l'octet 8"},
      {std::string(200, '['), "imbrication trop profonde (plus de 128 niveaux)"},
      {"{\"text\":\"\\ud800\"}", "syntaxe JSON invalide à l'octet 16"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(parse_answer_json(c.body, &error)) << c.body;
    EXPECT_EQ(error, c.description) << c.body;
  }
  // Success must leave the caller's error text alone, and white space around the document is
  // allowed.
  std::string error = "untouched";
  EXPECT_TRUE(parse_answer_json(" {\"text\":\"a\"}\n", &error));
  EXPECT_EQ(error, "untouched");
}

}  // namespace
