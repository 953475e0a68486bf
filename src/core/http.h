// Requests and answers as the program's HTTP clients see them, apart from the system's HTTP
// library: the one send function the transcription, the model list and the update check are
// written against (win/http_win.h supplies the WinHTTP one, tests a fake), status texts, URL
// reading, the rule for where the API key may travel, and the reading of answer bodies.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_strict.h"

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpRequest {
  std::string method;  // "GET", "POST", "HEAD"
  std::string url;     // absolute http:// or https:// URL, used exactly as given
  std::vector<HttpHeader> headers;
  std::string body;  // bytes; its length goes out as Content-Length
  // A body sent from buffers it is never copied into, in place of `body` (a recording's WAV):
  // these pieces one after the other, their total length as Content-Length. `body_keeper` owns
  // what they point into; the client holds it as long as it may still read them, which can be
  // past the send's return when the deadline cancels a write.
  std::vector<std::string_view> body_pieces;
  std::shared_ptr<const void> body_keeper;
  // In place of the client's overall deadline (45 s) for this request: connect, send and reading
  // the whole answer.
  std::optional<uint32_t> timeout_ms;
  // Off on every request that carries the API key: a 3xx then comes back as an ordinary status.
  bool follow_redirects = true;
};

// The body's length and bytes, whichever form it has (the bytes: for tests and fakes).
size_t request_body_size(const HttpRequest& r);
std::string request_body_bytes(const HttpRequest& r);

// Why a request got no answer. The retry rule of the transcription tells these three apart.
enum class HttpFailureKind {
  Connect,  // name resolution, TCP connection or TLS handshake failed
  Timeout,  // the deadline passed before the status arrived
  Other,    // anything else: invalid URL, connection lost before the status, ...
};

struct HttpFailure {
  HttpFailureKind kind = HttpFailureKind::Other;
  std::string description;  // French, for "... : {}" texts
};

struct HttpBodyRead {
  bool ok = false;
  std::string bytes;  // ok: the body, cut after the limit
  std::string error;  // !ok: French description (timeout, connection lost ...)
};

struct HttpResponse {
  int status = 0;  // 100 to 999
  // Reads the body up to `max_bytes` (the rest is never read). Call at most once. A body that
  // ends before its announced Content-Length is an error. Dropping the response unread closes
  // the request.
  std::function<HttpBodyRead(size_t max_bytes)> read_body;
};

struct HttpResult {
  std::optional<HttpResponse> response;  // set when the status and headers arrived
  HttpFailure failure;                   // otherwise
  static HttpResult answered(HttpResponse r) { return {std::move(r), {}}; }
  static HttpResult failed(HttpFailureKind k, std::string d) { return {std::nullopt, {k, std::move(d)}}; }
};

// Blocking: sends the request and waits for the status and headers.
using HttpSend = std::function<HttpResult(const HttpRequest&)>;

// Error bodies are read up to this many bytes at most.
constexpr size_t ERROR_BODY_MAX_BYTES = 64 * 1024;
// Success bodies (a transcription, the model list, the manifest) are far smaller; a longer one
// is an error, so that an endless answer cannot fill the memory before the deadline.
constexpr size_t SUCCESS_BODY_MAX_BYTES = 8 * 1024 * 1024;

// "503 Service Unavailable", "200 OK"; a code without a standard phrase: "599 <unknown status code>".
std::string http_status_text(int status);
bool http_status_is_success(int status);

struct HttpUrl {
  bool https = false;
  std::string host;  // as written, IPv6 literals without their brackets
  uint16_t port = 0;  // the scheme's default when none is written
  std::string path_and_query = "/";  // from the first "/" or "?" on, fragment removed; "/" when empty
};
// Absolute http/https URL (scheme in any case). Nothing for anything else: another scheme, no
// host, user information ("@"), a bad port, white space or control characters anywhere.
std::optional<HttpUrl> parse_http_url(std::string_view url);
// 127.0.0.1, ::1 and localhost (ASCII case ignored).
bool is_loopback_host(std::string_view host);
// The API key travels only over https, or over http to a loopback host. The French error text
// when `url` is a parsable URL the key must not go to; nothing when it may, or when the URL does
// not parse (the send then fails on it as an invalid URL).
std::optional<std::string> key_destination_refusal(std::string_view url);
extern const char* const KEY_DESTINATION_REFUSED_TEXT;

// The body length an answer announces, which a body that ends early falls short of: its
// Content-Length (digits, surrounding blanks allowed), or nothing for a HEAD, a status without a
// body (1xx, 204, 304), a missing or malformed value, and whenever the answer carries a
// Transfer-Encoding: that framing then delimits the body and the Content-Length is ignored.
std::optional<uint64_t> announced_body_length(std::string_view method, int status,
                                              std::optional<std::string_view> content_length,
                                              bool has_transfer_encoding);

// What was wrong with the server's certificate when a secure connection failed, as bits of one
// set. The values are those of WinHTTP's secure-failure flags (checked where WinHTTP is seen).
constexpr uint32_t TLS_REVOCATION_CHECK_FAILED = 0x00000001;
constexpr uint32_t TLS_INVALID_CERT = 0x00000002;
constexpr uint32_t TLS_CERT_REVOKED = 0x00000004;
constexpr uint32_t TLS_UNTRUSTED_ROOT = 0x00000008;
constexpr uint32_t TLS_WRONG_NAME = 0x00000010;
constexpr uint32_t TLS_CERT_DATE_INVALID = 0x00000020;  // expired or not yet valid
constexpr uint32_t TLS_CHANNEL_ERROR = 0x80000000;

extern const char* const TLS_FAILURE_TEXT;        // "échec de la connexion sécurisée (TLS)"
extern const char* const TLS_UNTRUSTED_ROOT_TEXT;
extern const char* const TLS_WRONG_NAME_TEXT;
extern const char* const TLS_CERT_DATE_INVALID_TEXT;
extern const char* const TLS_CERT_REVOKED_TEXT;
// The French description of a failed secure connection from its certificate problems. Several
// problems: the one the user can least work around is named (revoked, then an untrusted root,
// then a wrong name, then the dates); none of these (a failed revocation check, an otherwise
// invalid certificate, a channel error, no flags): the generic TLS text.
std::string describe_tls_failure(uint32_t problems);

// "Bearer " + key.
HttpHeader bearer_header(std::string_view key);

// The body of an error answer as text: at most ERROR_BODY_MAX_BYTES, invalid UTF-8 replaced by
// U+FFFD; an empty text when it cannot be read.
std::string read_error_body_text(HttpResponse& response);

// A success answer's whole body; more than SUCCESS_BODY_MAX_BYTES is an error ("réponse trop
// volumineuse (plus de 8 Mio)").
HttpBodyRead read_whole_body(HttpResponse& response);

// JSON answers of the services: one strict value (core/json_strict.h). On failure `error` gets a
// French description (empty answer, not UTF-8, syntax error at byte N, nesting too deep ...).
std::optional<JsonValue> parse_answer_json(std::string_view body, std::string* error);
// The whole body read, then parsed; on failure `error` gets the read's or the parse's description.
std::optional<JsonValue> read_answer_json(HttpResponse& response, std::string* error);
// The last member named `name` of an object (a repeated member: the last one counts); nothing
// when `value` is no object or has no such member.
const JsonValue* json_member(const JsonValue& value, std::string_view name);
// The member as a string, when it is one.
std::optional<std::string> json_string_member(const JsonValue& value, std::string_view name);
