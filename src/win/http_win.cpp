// The shared WinHTTP session and one blocking request on it.
//
// WinHTTP's timeouts are per phase (resolve, connect, send, waiting for the headers, each read),
// and a socket keeps the receive timeout it was opened with under Wine, so they cannot bound a
// request as a whole. The session is therefore asynchronous: every phase is started, then waited
// for on a condition variable until the overall deadline; when it falls due, whatever phase is
// pending, the waiting caller closes the request's handles itself (which cancels the phase) and
// fails at once as a timeout. No timer: under Wine a timer queue keeps a thread alive for good. The per-phase timeouts are still set to the time left, so that WinHTTP's own worker
// gives up on a dead socket soon after. Buffers that WinHTTP may still be using after the caller
// has gone live in a state that WinHTTP holds until it reports the request handle closing.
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
#include <condition_variable>
#include <mutex>
#include <vector>

#include "win/fatal_win.h"
#include "win/unique_win.h"
#include "win/utf_win.h"

#ifndef WINHTTP_OPTION_TCP_KEEPALIVE
#define WINHTTP_OPTION_TCP_KEEPALIVE 152  // Windows 10 2004 and later
#endif

static_assert(TLS_REVOCATION_CHECK_FAILED == WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED, "");
static_assert(TLS_INVALID_CERT == WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT, "");
static_assert(TLS_CERT_REVOKED == WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED, "");
static_assert(TLS_UNTRUSTED_ROOT == WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA, "");
static_assert(TLS_WRONG_NAME == WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID, "");
static_assert(TLS_CERT_DATE_INVALID == WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID, "");
static_assert(TLS_CHANNEL_ERROR == WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR, "");

using UniqueInternet = Unique<HINTERNET, &WinHttpCloseHandle>;
using Clock = std::chrono::steady_clock;

struct HttpSession {
  UniqueInternet session;
  uint32_t overall_timeout_ms = FALLBACK_OVERALL_TIMEOUT_MS;
};

namespace {

constexpr size_t kSendChunk = 64 * 1024;
constexpr size_t kReadChunk = 64 * 1024;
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

HttpResult secure_failure_from(DWORD code, DWORD problems) {
  return HttpResult::failed(classify_winhttp_error(code), describe_winhttp_failure(code, problems));
}

bool set_dword(HINTERNET h, DWORD option, DWORD value) {
  return WinHttpSetOption(h, option, &value, sizeof value) != FALSE;
}

bool set_phase_timeouts(HINTERNET request, int ms) {
  bool ok = WinHttpSetTimeouts(request, ms, ms, ms, ms) != FALSE;
  // Without this one a server that accepts and stays silent holds the wait for the headers.
  return set_dword(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, static_cast<DWORD>(ms)) && ok;
}

// What one asynchronous phase reported, and the buffers WinHTTP reads from and writes into.
// WinHTTP keeps its own reference (`winhttp_ref`) until the request handle reports closing, so
// a phase cancelled by the deadline can still finish into these buffers after the caller left.
struct AsyncState {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  DWORD error = 0;
  DWORD bytes = 0;
  // The certificate problems WinHTTP reported before failing the secure connection, 0 if none.
  DWORD secure_failure = 0;
  std::shared_ptr<AsyncState> winhttp_ref;
  std::shared_ptr<const void> body_keeper;  // owns the buffers a write may still read
  std::vector<char> send_buffer;            // a write's bytes gathered across pieces
  char read_buffer[kReadChunk];

  void complete(DWORD e, DWORD n) {
    {
      std::lock_guard<std::mutex> g(m);
      done = true;
      error = e;
      bytes = n;
    }
    cv.notify_all();
  }
};

void CALLBACK on_winhttp_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  auto* state = reinterpret_cast<AsyncState*>(context);
  if (!state) return;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE: state->complete(0, 0); break;
    case WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE: state->complete(0, info ? *static_cast<DWORD*>(info) : 0); break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE: state->complete(0, length); break;
    case WINHTTP_CALLBACK_STATUS_SECURE_FAILURE: {
      // Comes before the request's error, which only says that the secure connection failed.
      std::lock_guard<std::mutex> g(state->m);
      state->secure_failure |= info ? *static_cast<DWORD*>(info) : 0;
      break;
    }
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
      DWORD e = info ? static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError : ERROR_WINHTTP_INTERNAL_ERROR;
      state->complete(e ? e : ERROR_WINHTTP_INTERNAL_ERROR, 0);
      break;
    }
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING: {
      // The last report for the handle: WinHTTP's reference goes (maybe the last one).
      std::shared_ptr<AsyncState> last;
      {
        std::lock_guard<std::mutex> g(state->m);
        last = std::move(state->winhttp_ref);
      }
      break;
    }
    default: break;
  }
}

// One request from its opening to its last byte read: the handles and the deadline.
struct OpenRequest {
  std::shared_ptr<AsyncState> state = std::make_shared<AsyncState>();
  std::mutex handles_mutex;  // starting a phase and closing the handles never overlap
  HINTERNET connect = nullptr;
  HINTERNET request = nullptr;
  bool closed = false;
  bool deadline_passed = false;
  Clock::time_point deadline;
  std::string method;
  int status = 0;
  std::optional<uint64_t> content_length;
  bool used = false;

  OpenRequest() = default;
  OpenRequest(const OpenRequest&) = delete;
  OpenRequest& operator=(const OpenRequest&) = delete;
  ~OpenRequest() { close(false); }

  void close(bool by_deadline) {
    std::lock_guard<std::mutex> g(handles_mutex);
    if (closed) return;
    closed = true;
    deadline_passed = by_deadline;
    // Closing the request cancels its pending phase; WinHTTP then reports the error and the
    // handle closing on its own thread.
    if (request) WinHttpCloseHandle(request);
    if (connect) WinHttpCloseHandle(connect);
  }

  // Starts one phase with `start(request)` and waits until WinHTTP reports it or the deadline
  // falls due; then the handles are closed, which cancels the phase on WinHTTP's side. The
  // result is a WinHTTP error code, 0 on success.
  template <class Start>
  DWORD run(Start start, DWORD* bytes = nullptr) {
    {
      std::lock_guard<std::mutex> g(state->m);
      state->done = false;
      state->error = 0;
      state->bytes = 0;
    }
    {
      std::lock_guard<std::mutex> g(handles_mutex);
      if (closed) return deadline_passed ? ERROR_WINHTTP_TIMEOUT : ERROR_WINHTTP_OPERATION_CANCELLED;
      const int left = ms_left(deadline);
      if (left == 0) return ERROR_WINHTTP_TIMEOUT;
      set_phase_timeouts(request, left);
      if (!start(request)) return GetLastError();
    }
    std::unique_lock<std::mutex> lk(state->m);
    if (!state->cv.wait_until(lk, deadline, [this] { return state->done; })) {
      lk.unlock();
      // WinHTTP's late report of the cancelled phase goes to the state, which it still holds.
      close(true);
      return ERROR_WINHTTP_TIMEOUT;
    }
    const DWORD error = state->error;
    if (bytes) *bytes = state->bytes;
    return error;
  }

  HttpBodyRead read(size_t max_bytes) {
    HttpBodyRead out;
    if (used) {
      out.error = "corps de la réponse déjà lu";
      return out;
    }
    used = true;
    std::string bytes;
    bool ended = false;
    while (bytes.size() < max_bytes) {
      // Waits (on WinHTTP's thread, within the deadline) until some data is there, then reads
      // only that much: a read asked for more goes on receiving until it has it all, and under
      // Wine it may do so on the calling thread when a first byte is already buffered.
      DWORD available = 0;
      if (DWORD e = run([](HINTERNET r) { return WinHttpQueryDataAvailable(r, nullptr); }, &available)) {
        out.error = describe_winhttp_error(e);
        return out;
      }
      if (available == 0) {
        ended = true;
        break;
      }
      const DWORD want = static_cast<DWORD>(std::min<size_t>({kReadChunk, max_bytes - bytes.size(), available}));
      DWORD got = 0;
      char* buffer = state->read_buffer;
      if (DWORD e = run([buffer, want](HINTERNET r) { return WinHttpReadData(r, buffer, want, nullptr); }, &got)) {
        out.error = describe_winhttp_error(e);
        return out;
      }
      if (got == 0) {
        ended = true;
        break;
      }
      bytes.append(buffer, got);
    }
    // A connection that ends before the announced length gives a cut body, not a whole one.
    if (ended && content_length && bytes.size() < *content_length) {
      out.error = "réponse incomplète (" + std::to_string(bytes.size()) + " octets reçus sur " +
                  std::to_string(*content_length) + " annoncés)";
      return out;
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

// A response header as text, nothing when the answer lacks it.
std::optional<std::string> response_header(HINTERNET request, DWORD which) {
  wchar_t text[64];
  DWORD size = sizeof text;
  if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, text, &size, WINHTTP_NO_HEADER_INDEX)) {
    // Longer than any value that matters here: present, but no usable length.
    if (GetLastError() == ERROR_INSUFFICIENT_BUFFER) return std::string("?");
    return std::nullopt;
  }
  return narrow(std::wstring(text, size / sizeof(wchar_t)));
}

std::optional<uint64_t> announced_length(HINTERNET request, const std::string& method, int status) {
  std::optional<std::string> length = response_header(request, WINHTTP_QUERY_CONTENT_LENGTH);
  const bool transfer_encoding = response_header(request, WINHTTP_QUERY_TRANSFER_ENCODING).has_value();
  return announced_body_length(method, status, length ? std::optional<std::string_view>(*length) : std::nullopt,
                               transfer_encoding);
}

HttpResult send_on(const HttpSession& s, const HttpRequest& r) {
  auto open = std::make_shared<OpenRequest>();
  open->deadline = Clock::now() + std::chrono::milliseconds(r.timeout_ms.value_or(s.overall_timeout_ms));
  open->method = r.method;
  std::optional<HttpUrl> url = parse_http_url(r.url);
  if (!url) return HttpResult::failed(HttpFailureKind::Other, "URL invalide");
  for (const HttpHeader& h : r.headers)
    if (h.name.find_first_of("\r\n:") != std::string::npos || h.value.find_first_of("\r\n") != std::string::npos)
      return HttpResult::failed(HttpFailureKind::Other, "en-tête de requête invalide");

  open->connect = WinHttpConnect(s.session.get(), widen(url->host).c_str(), url->port, 0);
  if (!open->connect) return failure_from(GetLastError());
  open->request = WinHttpOpenRequest(open->connect, widen(r.method).c_str(), widen(url->path_and_query).c_str(), nullptr,
                                     WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                     url->https ? WINHTTP_FLAG_SECURE : 0);
  if (!open->request) return failure_from(GetLastError());
  HINTERNET request = open->request;

  // From here on WinHTTP reports to the state, and keeps it until the handle closes.
  AsyncState* state = open->state.get();
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(state);
  if (WinHttpSetStatusCallback(request, on_winhttp_status,
                               WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES |
                                   WINHTTP_CALLBACK_FLAG_SECURE_FAILURE,
                               0) == WINHTTP_INVALID_STATUS_CALLBACK ||
      !WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context))
    return failure_from(GetLastError());
  state->winhttp_ref = open->state;

  if (!r.follow_redirects) {
    // A 3xx then comes back as it is: the key never follows a redirect. Both switches, so that
    // neither a WinHTTP without the policy option nor one without the feature switch follows.
    bool policy = set_dword(request, WINHTTP_OPTION_REDIRECT_POLICY, WINHTTP_OPTION_REDIRECT_POLICY_NEVER);
    bool feature = set_dword(request, WINHTTP_OPTION_DISABLE_FEATURE, WINHTTP_DISABLE_REDIRECTS);
    if (!policy && !feature) return HttpResult::failed(HttpFailureKind::Other, "impossible de désactiver les redirections");
  }

  auto failed = [state](DWORD e) {
    DWORD problems;
    {
      std::lock_guard<std::mutex> g(state->m);
      problems = state->secure_failure;
    }
    return secure_failure_from(e, problems);
  };

  // The body's pieces and what owns them. A plain `body` belongs to the caller, who may be gone
  // while a write cancelled by the deadline still reads it: it is copied (small bodies only).
  std::vector<std::string_view> pieces = r.body_pieces;
  std::shared_ptr<const void> keeper = r.body_keeper;
  if (pieces.empty() && !r.body.empty()) {
    auto copy = std::make_shared<const std::string>(r.body);
    pieces = {*copy};
    keeper = std::move(copy);
  }
  uint64_t total = 0;
  for (std::string_view p : pieces) total += p.size();
  if (total > 0xFFFFFFFEull) return HttpResult::failed(HttpFailureKind::Other, "corps de requête trop volumineux");

  const std::wstring headers = header_block(r);
  // Connects (resolve, TCP, TLS) and sends the headers with the total length; the body follows
  // in writes straight from its pieces' buffers, so its size costs nothing before the upload.
  if (DWORD e = open->run([&](HINTERNET h) {
        return WinHttpSendRequest(h, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                                  headers.empty() ? 0 : static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0,
                                  static_cast<DWORD>(total), context);
      }))
    return failed(e);
  if (total > 0) {
    // WinHTTP reads the buffers until each write reports; one cancelled by the deadline may go on
    // reading after this call returned, so the state (which WinHTTP holds until the handle closes)
    // keeps their owner until all writes have reported.
    {
      std::lock_guard<std::mutex> g(state->m);
      state->body_keeper = keeper;
    }
    // Written in windows of kSendChunk over the pieces one after the other, as one buffer would
    // be: a window inside one piece goes from that piece's bytes, one across pieces (the WAV's
    // first and last bytes with the form's text around them) is gathered first. No small write
    // follows the headers, which the peer's delayed acknowledgement would hold back (Nagle).
    DWORD error = 0;
    size_t piece = 0, offset = 0;  // where the next window starts
    for (uint64_t at = 0; at < total && !error;) {
      while (offset == pieces[piece].size()) {
        ++piece;
        offset = 0;
      }
      const DWORD want = static_cast<DWORD>(std::min<uint64_t>(kSendChunk, total - at));
      const char* data = pieces[piece].data() + offset;
      if (pieces[piece].size() - offset < want) {
        state->send_buffer.clear();
        for (size_t p = piece, o = offset; state->send_buffer.size() < want; ++p, o = 0) {
          const size_t take = std::min<size_t>(pieces[p].size() - o, want - state->send_buffer.size());
          state->send_buffer.insert(state->send_buffer.end(), pieces[p].data() + o, pieces[p].data() + o + take);
        }
        data = state->send_buffer.data();
      }
      DWORD written = 0;
      error = open->run([data, want](HINTERNET h) { return WinHttpWriteData(h, data, want, nullptr); }, &written);
      if (!error && (written == 0 || written > want)) error = ERROR_WINHTTP_CONNECTION_ERROR;
      if (error) break;
      at += written;
      for (size_t left = written; left > 0;) {
        while (offset == pieces[piece].size()) {
          ++piece;
          offset = 0;
        }
        const size_t step = std::min(left, pieces[piece].size() - offset);
        offset += step;
        left -= step;
      }
    }
    bool cancelled_pending_write;
    {
      std::lock_guard<std::mutex> g(open->handles_mutex);
      cancelled_pending_write = open->deadline_passed;
    }
    if (!cancelled_pending_write) {
      std::lock_guard<std::mutex> g(state->m);
      state->body_keeper.reset();
    }
    if (error) return failed(error);
  }

  if (DWORD e = open->run([](HINTERNET h) { return WinHttpReceiveResponse(h, nullptr); })) return failed(e);

  DWORD status = 0, size = sizeof status;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                           &status, &size, WINHTTP_NO_HEADER_INDEX))
    return failure_from(GetLastError());
  if (status < 100 || status > 999) return HttpResult::failed(HttpFailureKind::Other, "statut HTTP invalide");
  open->status = static_cast<int>(status);
  open->content_length = announced_length(request, r.method, open->status);

  // A HEAD answer has no body; reaching its end now hands the connection back to the pool, so
  // that the warm-up's connection serves the next request to this server.
  if (r.method == "HEAD") {
    char* buffer = state->read_buffer;
    open->run([buffer](HINTERNET h) { return WinHttpReadData(h, buffer, 1, nullptr); });
  }

  HttpResponse response;
  response.status = static_cast<int>(status);
  response.read_body = [open](size_t max_bytes) { return open->read(max_bytes); };
  return HttpResult::answered(std::move(response));
}

std::shared_ptr<HttpSession> open_session(DWORD access_type) {
  auto s = std::make_shared<HttpSession>();
  s->session.reset(
      WinHttpOpen(kUserAgent, access_type, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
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

std::string describe_winhttp_failure(unsigned long code, uint32_t certificate_problems) {
  if (certificate_problems && (code == ERROR_WINHTTP_SECURE_FAILURE || code == ERROR_WINHTTP_SECURE_CHANNEL_ERROR))
    return describe_tls_failure(certificate_problems) + " (code " + std::to_string(code) + ")";
  return describe_winhttp_error(code);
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
    case ERROR_WINHTTP_SECURE_INVALID_CA: text = TLS_UNTRUSTED_ROOT_TEXT; break;
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID: text = TLS_WRONG_NAME_TEXT; break;
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID: text = TLS_CERT_DATE_INVALID_TEXT; break;
    case ERROR_WINHTTP_SECURE_CERT_REVOKED: text = TLS_CERT_REVOKED_TEXT; break;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED: text = TLS_FAILURE_TEXT; break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: text = "mémoire insuffisante"; break;
    default: text = "échec de la requête HTTP"; break;
  }
  return std::string(text) + " (code " + std::to_string(code) + ")";
}
