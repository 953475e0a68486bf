#include "core/http.h"

#include <nlohmann/json.hpp>

#include "core/unicode.h"

const char* const KEY_DESTINATION_REFUSED_TEXT =
    "Connexion non sécurisée refusée : la clé API n'est envoyée qu'en HTTPS "
    "(ou en HTTP vers 127.0.0.1, ::1 ou localhost).";

const char* const TLS_FAILURE_TEXT = "échec de la connexion sécurisée (TLS)";
const char* const TLS_UNTRUSTED_ROOT_TEXT = "certificat émis par une autorité non reconnue";
const char* const TLS_WRONG_NAME_TEXT = "le certificat ne correspond pas au nom du serveur";
const char* const TLS_CERT_DATE_INVALID_TEXT = "certificat expiré ou pas encore valide";
const char* const TLS_CERT_REVOKED_TEXT = "certificat révoqué";

namespace {

// Gives nullptr for a code not listed, and http_status_text then substitutes a placeholder.
const char* reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return nullptr;
  }
}

// Folds A to Z only, whatever the locale; bytes outside ASCII must be identical.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Only the error and the depth matter here: no tree is built.
class JsonChecker {
 public:
  using json = nlohmann::json;
  // Returning true tells the parser to go on, false stops it. Values are accepted unseen because
  // only nesting and syntax errors are of interest.
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(json::number_integer_t) { return true; }
  bool number_unsigned(json::number_unsigned_t) { return true; }
  bool number_float(json::number_float_t, const json::string_t&) { return true; }
  bool string(json::string_t&) { return true; }
  bool binary(json::binary_t&) { return true; }
  bool start_object(std::size_t) { return open(); }
  bool key(json::string_t&) { return true; }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
    error_position = position;
    return false;
  }
  size_t error_position = 0;
  bool too_deep = false;

 private:
  // Objects and arrays share one count. JSON_MAX_DEPTH levels pass and the next one stops the
  // parse.
  bool open() {
    if (++depth_ > JSON_MAX_DEPTH) {
      too_deep = true;
      return false;
    }
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }
  int depth_ = 0;
};

// Expects a body that parse_json_strict has already refused, and looks for the reason from the
// simplest to the most detailed. The order matters, as each test assumes the earlier ones did not
// apply.
std::string describe_json_failure(std::string_view body) {
  if (unicode::is_valid_utf8(body) && unicode::trim(body).empty()) return "réponse vide";
  // A BOM is valid UTF-8 and nlohmann's parser skips it, so neither of the later checks would name
  // it.
  if (body.size() >= 3 && body.compare(0, 3, "\xEF\xBB\xBF") == 0)
    return "marque d'ordre des octets (BOM) en tête de la réponse";
  if (!unicode::is_valid_utf8(body)) return "la réponse n'est pas du texte UTF-8 valide";
  JsonChecker checker;
  // The last two arguments make text after the JSON value an error and do not allow comments.
  bool ok = nlohmann::json::sax_parse(body.data(), body.data() + body.size(), &checker,
                                      nlohmann::json::input_format_t::json, true, false);
  // Tested before `ok`, because a stop for depth also makes sax_parse return false but leaves
  // error_position at 0.
  if (checker.too_deep) return "imbrication trop profonde (plus de " + std::to_string(JSON_MAX_DEPTH) + " niveaux)";
  if (!ok) return "syntaxe JSON invalide à l'octet " + std::to_string(checker.error_position);
  // Reached when nlohmann accepts a body that the strict parser refused.
  return "JSON invalide";
}

}  // namespace

size_t request_body_size(const HttpRequest& r) {
  if (r.body_pieces.empty()) return r.body.size();
  size_t n = 0;
  for (std::string_view p : r.body_pieces) n += p.size();
  return n;
}

std::string request_body_bytes(const HttpRequest& r) {
  if (r.body_pieces.empty()) return r.body;
  std::string out;
  out.reserve(request_body_size(r));
  for (std::string_view p : r.body_pieces) out.append(p);
  return out;
}

std::string http_status_text(int status) {
  const char* phrase = reason_phrase(status);
  return std::to_string(status) + " " + (phrase ? phrase : "<unknown status code>");
}

bool http_status_is_success(int status) { return status >= 200 && status <= 299; }

// Splits the URL by hand and returns nothing at the first part it does not accept. After the
// scheme, "h:8443?q=1#x" gives host "h", port 8443 and path "/?q=1".
std::optional<HttpUrl> parse_http_url(std::string_view url) {
  for (char c : url) {
    unsigned char u = static_cast<unsigned char>(c);
    // Refusing spaces and control characters up front keeps line breaks out of the host and path,
    // which are otherwise copied through.
    if (u <= 0x20 || u == 0x7F) return std::nullopt;
  }
  size_t colon = url.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  HttpUrl out;
  std::string_view scheme = url.substr(0, colon);
  if (ascii_iequal(scheme, "https")) {
    out.https = true;
  } else if (!ascii_iequal(scheme, "http")) {
    return std::nullopt;
  }
  std::string_view rest = url.substr(colon + 3);
  size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  // With an "@" the text before it is not the host, so such URLs are refused rather than split.
  if (authority.find('@') != std::string_view::npos) return std::nullopt;

  std::string_view host, port;
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // The brackets are dropped: "[::1]:8080" gives "::1", the form is_loopback_host compares with.
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      port = after.substr(1);
    }
    if (host.empty() || host.find(':') == std::string_view::npos) return std::nullopt;
    for (char c : host)
      if (!is_hex(c) && c != ':' && c != '.') return std::nullopt;
  } else {
    size_t pc = authority.find(':');
    host = authority.substr(0, pc);
    // A colon with nothing after it leaves `port` empty, and the scheme's default applies.
    if (pc != std::string_view::npos) port = authority.substr(pc + 1);
    if (host.empty()) return std::nullopt;
    for (char c : host)
      if (!is_alnum(c) && c != '-' && c != '.' && c != '_') return std::nullopt;
  }
  out.port = out.https ? 443 : 80;
  if (!port.empty()) {
    // Five digits reach 99999 at most, so the sum cannot overflow and the range check below makes
    // the narrowing to 16 bits exact. "00080" is read as 80, while "000080" is refused.
    if (port.size() > 5) return std::nullopt;
    uint32_t p = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return std::nullopt;
      p = p * 10 + static_cast<uint32_t>(c - '0');
    }
    if (p == 0 || p > 65535) return std::nullopt;
    out.port = static_cast<uint16_t>(p);
  }
  out.host = std::string(host);

  size_t hash = tail.find('#');
  if (hash != std::string_view::npos) tail = tail.substr(0, hash);
  std::string path;
  // A request path must begin with "/", which a URL ending at the host or going straight to its
  // query lacks.
  if (tail.empty() || tail[0] == '?') path = "/";
  static const char hex[] = "0123456789ABCDEF";
  for (char c : tail) {
    unsigned char u = static_cast<unsigned char>(c);
    // Bytes outside ASCII are percent-encoded one by one, so "é" becomes "%C3%A9". A "%" already
    // present is copied as it is, which avoids encoding a sequence twice.
    if (u >= 0x80) {
      path.push_back('%');
      path.push_back(hex[u >> 4]);
      path.push_back(hex[u & 0xF]);
    } else {
      path.push_back(c);
    }
  }
  out.path_and_query = std::move(path);
  return out;
}

bool is_loopback_host(std::string_view host) {
  return host == "127.0.0.1" || host == "::1" || ascii_iequal(host, "localhost");
}

std::optional<std::string> key_destination_refusal(std::string_view url) {
  std::optional<HttpUrl> u = parse_http_url(url);
  // An unparsable URL also gives no refusal, so an empty result does not mean that the URL is
  // valid.
  if (!u || u->https || is_loopback_host(u->host)) return std::nullopt;
  return std::string(KEY_DESTINATION_REFUSED_TEXT);
}

std::optional<uint64_t> announced_body_length(std::string_view method, int status,
                                              std::optional<std::string_view> content_length,
                                              bool has_transfer_encoding) {
  if (method == "HEAD" || status < 200 || status == 204 || status == 304) return std::nullopt;
  if (has_transfer_encoding || !content_length) return std::nullopt;
  uint64_t n = 0;
  size_t digits = 0;
  for (char c : *content_length) {
    if (c == ' ' || c == '\t') continue;
    if (c < '0' || c > '9' || digits >= 19) return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return n;
}

std::string describe_tls_failure(uint32_t problems) {
  if (problems & TLS_CERT_REVOKED) return TLS_CERT_REVOKED_TEXT;
  if (problems & TLS_UNTRUSTED_ROOT) return TLS_UNTRUSTED_ROOT_TEXT;
  if (problems & TLS_WRONG_NAME) return TLS_WRONG_NAME_TEXT;
  if (problems & TLS_CERT_DATE_INVALID) return TLS_CERT_DATE_INVALID_TEXT;
  return TLS_FAILURE_TEXT;
}

// Does not look at the destination; that decision belongs to key_destination_refusal.
HttpHeader bearer_header(std::string_view key) { return {"Authorization", "Bearer " + std::string(key)}; }

// A missing reader and a failed read both give an empty string, so the caller cannot tell them
// from an empty body.
std::string read_error_body_text(HttpResponse& response) {
  if (!response.read_body) return {};
  HttpBodyRead r = response.read_body(ERROR_BODY_MAX_BYTES);
  if (!r.ok) return {};
  if (r.bytes.size() > ERROR_BODY_MAX_BYTES) r.bytes.resize(ERROR_BODY_MAX_BYTES);
  if (unicode::is_valid_utf8(r.bytes)) return std::move(r.bytes);
  // The cap can cut a character in half, which makes the text invalid; lossy decoding keeps the
  // readable rest.
  return unicode::encode_utf8(unicode::decode_utf8_lossy(r.bytes));
}

std::optional<JsonValue> parse_answer_json(std::string_view body, std::string* error) {
  std::optional<JsonValue> v = parse_json_strict(body);
  // `error` is written only on failure, so a caller's string keeps its old content on success.
  if (!v && error) *error = describe_json_failure(body);
  return v;
}

HttpBodyRead read_whole_body(HttpResponse& response) {
  // No reader counts as a successful empty body, which read_answer_json then reports as "réponse
  // vide".
  if (!response.read_body) return HttpBodyRead{true, {}, {}};
  // One byte past the cap tells a body of exactly the cap from a longer one.
  HttpBodyRead r = response.read_body(SUCCESS_BODY_MAX_BYTES + 1);
  if (r.ok && r.bytes.size() > SUCCESS_BODY_MAX_BYTES) {
    // Starting from a fresh value drops the oversized bytes, so no truncated body travels with the
    // error.
    r = HttpBodyRead{};
    r.error = "réponse trop volumineuse (plus de " + std::to_string(SUCCESS_BODY_MAX_BYTES / (1024 * 1024)) + " Mio)";
  }
  return r;
}

std::optional<JsonValue> read_answer_json(HttpResponse& response, std::string* error) {
  HttpBodyRead body = read_whole_body(response);
  if (!body.ok) {
    if (error) *error = body.error;
    return std::nullopt;
  }
  return parse_answer_json(body.bytes, error);
}

// When a name occurs twice the last one wins, hence no early exit. The pointer leads into `value`
// and lasts only as long as its members stay unchanged.
const JsonValue* json_member(const JsonValue& value, std::string_view name) {
  if (value.kind != JsonValue::Kind::Object) return nullptr;
  const JsonValue* found = nullptr;
  for (const auto& m : value.members)
    if (m.first == name) found = &m.second;
  return found;
}

// A missing member, a null and a number all give nothing, while an empty string is returned as a
// value.
std::optional<std::string> json_string_member(const JsonValue& value, std::string_view name) {
  const JsonValue* m = json_member(value, name);
  if (!m || m->kind != JsonValue::Kind::String) return std::nullopt;
  return m->string;
}
