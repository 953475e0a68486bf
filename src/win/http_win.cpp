// The shared WinHTTP session and one blocking request on it.
//
// WinHTTP has per-phase timeouts only (resolve, connect, send, waiting for the headers, each
// read). The overall deadline is enforced here: before every phase and every chunk sent or read,
// that phase's timeout is set to the time left, and a phase that starts late fails as a timeout.
// Connections are pooled by the session per host and port, so every request of the process that
// goes to the same server reuses them (the warm-up's connection serves the first transcription).
#include "win/http_win.h"

#include <windows.h>
#include <winhttp.h>
// mstcpip.h needs the Winsock types.
#include <winsock2.h>
#include <mstcpip.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "win/fatal_win.h"
#include "win/unique_win.h"
#include "win/utf_win.h"

#ifndef WINHTTP_OPTION_TCP_KEEPALIVE
#define WINHTTP_OPTION_TCP_KEEPALIVE 152  // Windows 10 2004 and later
#endif

using UniqueInternet = Unique<HINTERNET, &WinHttpCloseHandle>;
using Clock = std::chrono::steady_clock;

struct HttpSession {
  UniqueInternet session;
  uint32_t overall_timeout_ms = FALLBACK_OVERALL_TIMEOUT_MS;
};

namespace {

constexpr size_t kSendChunk = 64 * 1024;
constexpr size_t kReadChunk = 16 * 1024;
constexpr const wchar_t* kUserAgent = L"Parlora/" PARLORA_VERSION;

std::mutex g_settings_mutex;
HttpClientSettings g_shared_settings = product_http_settings();

// Milliseconds left before `deadline`, at least 1 while any is left, 0 once it passed.
int ms_left(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return static_cast<int>(std::min<long long>(left, 0x7FFFFFFF));
}

HttpResult failure_from(DWORD code) { return HttpResult::failed(classify_winhttp_error(code), describe_winhttp_error(code)); }

HttpResult deadline_passed() {
  return HttpResult::failed(HttpFailureKind::Timeout, describe_winhttp_error(ERROR_WINHTTP_TIMEOUT));
}

bool set_dword(HINTERNET h, DWORD option, DWORD value) {
  return WinHttpSetOption(h, option, &value, sizeof value) != FALSE;
}

bool set_phase_timeouts(HINTERNET request, int ms) {
  bool ok = WinHttpSetTimeouts(request, ms, ms, ms, ms) != FALSE;
  // Without this one a server that accepts and stays silent holds the wait for the headers.
  return set_dword(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, static_cast<DWORD>(ms)) && ok;
}

// The open request behind an HttpResponse: its body is read through it, within the deadline.
struct OpenRequest {
  UniqueInternet connect;
  UniqueInternet request;
  Clock::time_point deadline;
  bool used = false;

  HttpBodyRead read(size_t max_bytes) {
    HttpBodyRead out;
    if (used) {
      out.error = "corps de la réponse déjà lu";
      return out;
    }
    used = true;
    std::string bytes;
    char buffer[kReadChunk];
    while (bytes.size() < max_bytes) {
      int left = ms_left(deadline);
      if (left == 0) {
        out.error = describe_winhttp_error(ERROR_WINHTTP_TIMEOUT);
        return out;
      }
      set_dword(request.get(), WINHTTP_OPTION_RECEIVE_TIMEOUT, static_cast<DWORD>(left));
      // Waits (one receive at most) until some data is there, then reads only that much: a read
      // asked for more would go on receiving a trickling body past the deadline.
      DWORD available = 0;
      if (!WinHttpQueryDataAvailable(request.get(), &available)) {
        out.error = describe_winhttp_error(GetLastError());
        return out;
      }
      if (available == 0) break;
      DWORD want = static_cast<DWORD>(std::min<size_t>({sizeof buffer, max_bytes - bytes.size(), available}));
      DWORD got = 0;
      if (!WinHttpReadData(request.get(), buffer, want, &got)) {
        out.error = describe_winhttp_error(GetLastError());
        return out;
      }
      if (got == 0) break;
      bytes.append(buffer, got);
    }
    out.ok = true;
    out.bytes = std::move(bytes);
    return out;
  }
};

std::wstring header_block(const HttpRequest& r) {
  std::string block;
  for (const HttpHeader& h : r.headers) {
    block += h.name;
    block += ": ";
    block += h.value;
    block += "\r\n";
  }
  return widen(block);
}

HttpResult send_on(const HttpSession& s, const HttpRequest& r) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(r.timeout_ms.value_or(s.overall_timeout_ms));
  std::optional<HttpUrl> url = parse_http_url(r.url);
  if (!url) return HttpResult::failed(HttpFailureKind::Other, "URL invalide");
  for (const HttpHeader& h : r.headers)
    if (h.name.find_first_of("\r\n:") != std::string::npos || h.value.find_first_of("\r\n") != std::string::npos)
      return HttpResult::failed(HttpFailureKind::Other, "en-tête de requête invalide");

  auto open = std::make_shared<OpenRequest>();
  open->deadline = deadline;
  open->connect.reset(WinHttpConnect(s.session.get(), widen(url->host).c_str(), url->port, 0));
  if (!open->connect) return failure_from(GetLastError());
  open->request.reset(WinHttpOpenRequest(open->connect.get(), widen(r.method).c_str(), widen(url->path_and_query).c_str(),
                                         nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                         url->https ? WINHTTP_FLAG_SECURE : 0));
  if (!open->request) return failure_from(GetLastError());
  HINTERNET request = open->request.get();

  if (!r.follow_redirects) {
    // A 3xx then comes back as it is: the key never follows a redirect. Both switches, so that
    // neither a WinHTTP without the policy option nor one without the feature switch follows.
    bool policy = set_dword(request, WINHTTP_OPTION_REDIRECT_POLICY, WINHTTP_OPTION_REDIRECT_POLICY_NEVER);
    bool feature = set_dword(request, WINHTTP_OPTION_DISABLE_FEATURE, WINHTTP_DISABLE_REDIRECTS);
    if (!policy && !feature) return HttpResult::failed(HttpFailureKind::Other, "impossible de désactiver les redirections");
  }

  int left = ms_left(deadline);
  if (left == 0) return deadline_passed();
  set_phase_timeouts(request, left);

  std::wstring headers = header_block(r);
  const DWORD total = static_cast<DWORD>(r.body.size());
  // Connects (resolve, TCP, TLS) and sends the headers; the body follows in chunks so that every
  // chunk is bounded by the time left.
  if (!WinHttpSendRequest(request, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                          headers.empty() ? 0 : static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, total, 0))
    return failure_from(GetLastError());
  for (size_t sent = 0; sent < r.body.size();) {
    left = ms_left(deadline);
    if (left == 0) return deadline_passed();
    set_dword(request, WINHTTP_OPTION_SEND_TIMEOUT, static_cast<DWORD>(left));
    DWORD chunk = static_cast<DWORD>(std::min(kSendChunk, r.body.size() - sent));
    DWORD written = 0;
    if (!WinHttpWriteData(request, r.body.data() + sent, chunk, &written)) return failure_from(GetLastError());
    sent += written;
  }

  left = ms_left(deadline);
  if (left == 0) return deadline_passed();
  set_phase_timeouts(request, left);
  if (!WinHttpReceiveResponse(request, nullptr)) return failure_from(GetLastError());

  DWORD status = 0, size = sizeof status;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                           &status, &size, WINHTTP_NO_HEADER_INDEX))
    return failure_from(GetLastError());
  if (status < 100 || status > 999) return HttpResult::failed(HttpFailureKind::Other, "statut HTTP invalide");

  // A HEAD answer has no body; reaching its end now hands the connection back to the pool, so
  // that the warm-up's connection serves the next request to this server.
  if (r.method == "HEAD") {
    char none[1];
    DWORD got = 0;
    WinHttpReadData(request, none, sizeof none, &got);
  }

  HttpResponse response;
  response.status = static_cast<int>(status);
  response.read_body = [open](size_t max_bytes) { return open->read(max_bytes); };
  return HttpResult::answered(std::move(response));
}

std::shared_ptr<HttpSession> open_session(DWORD access_type) {
  auto s = std::make_shared<HttpSession>();
  s->session.reset(WinHttpOpen(kUserAgent, access_type, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!s->session) return nullptr;
  return s;
}

}  // namespace

HttpClientSettings product_http_settings() { return HttpClientSettings{}; }

HttpResult HttpClient::send(const HttpRequest& request) const {
  if (!session) return HttpResult::failed(HttpFailureKind::Other, "client HTTP absent");
  try {
    return send_on(*session, request);
  } catch (const std::exception& e) {
    return HttpResult::failed(HttpFailureKind::Other, std::string("erreur interne : ") + e.what());
  }
}

HttpClient build_http_client(const HttpClientSettings& settings) {
  // The system's proxy settings where this Windows knows them, else WinHTTP's own.
  std::shared_ptr<HttpSession> s = open_session(WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY);
  if (!s) s = open_session(WINHTTP_ACCESS_TYPE_DEFAULT_PROXY);
  if (s) {
    s->overall_timeout_ms = settings.overall_timeout_ms;
    // TCP keep-alive exists from Windows 10 2004 on; older systems (and Wine) keep the system's.
    tcp_keepalive ka{};
    ka.onoff = 1;
    ka.keepalivetime = settings.tcp_keepalive_idle_ms;
    ka.keepaliveinterval = 1000;
    WinHttpSetOption(s->session.get(), WINHTTP_OPTION_TCP_KEEPALIVE, &ka, sizeof ka);
    // WinHTTP has no setting for the pool's idle timeout nor for the number of idle connections
    // per host (MAX_CONNS_PER_SERVER caps busy connections too, so it is left alone): the pool
    // keeps WinHTTP's own rules for those.
    return HttpClient{s};
  }
  // The fallback: a session with WinHTTP's defaults and a 30 s overall deadline.
  s = open_session(WINHTTP_ACCESS_TYPE_NO_PROXY);
  if (!s) fatal_exit("Impossible de créer le client HTTP (WinHTTP " + std::to_string(GetLastError()) + ").");
  s->overall_timeout_ms = FALLBACK_OVERALL_TIMEOUT_MS;
  return HttpClient{s};
}

HttpClient http_client() {
  static const HttpClient shared = [] {
    HttpClientSettings settings;
    {
      std::lock_guard<std::mutex> g(g_settings_mutex);
      settings = g_shared_settings;
    }
    return build_http_client(settings);
  }();
  return shared;
}

HttpSend http_sender() {
  return [](const HttpRequest& r) { return http_client().send(r); };
}

void set_shared_http_settings_before_first_use(const HttpClientSettings& settings) {
  std::lock_guard<std::mutex> g(g_settings_mutex);
  g_shared_settings = settings;
}

HttpFailureKind classify_winhttp_error(unsigned long code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:
    case ERROR_TIMEOUT:
      return HttpFailureKind::Timeout;
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
    case WSAECONNREFUSED:
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH:
      return HttpFailureKind::Connect;
    default:
      return HttpFailureKind::Other;
  }
}

std::string describe_winhttp_error(unsigned long code) {
  const char* text;
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:
    case ERROR_TIMEOUT: text = "délai d'attente dépassé"; break;
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case WSAECONNREFUSED: text = "connexion au serveur impossible"; break;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: text = "nom d'hôte introuvable"; break;
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH: text = "serveur injoignable"; break;
    case ERROR_WINHTTP_CONNECTION_ERROR: text = "connexion interrompue"; break;
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: text = "réponse du serveur invalide"; break;
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: text = "URL invalide"; break;
    case ERROR_WINHTTP_REDIRECT_FAILED: text = "redirection impossible"; break;
    case ERROR_WINHTTP_SECURE_INVALID_CA: text = "certificat émis par une autorité non reconnue"; break;
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID: text = "le certificat ne correspond pas au nom du serveur"; break;
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID: text = "certificat expiré ou pas encore valide"; break;
    case ERROR_WINHTTP_SECURE_CERT_REVOKED: text = "certificat révoqué"; break;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED: text = "échec de la connexion sécurisée (TLS)"; break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: text = "mémoire insuffisante"; break;
    default: text = "échec de la requête HTTP"; break;
  }
  return std::string(text) + " (code " + std::to_string(code) + ")";
}
