// The process-wide HTTP client on WinHTTP (TLS through the system's provider): one session built
// on first use and shared by every thread; every request of the program goes through it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "core/http.h"

struct HttpClientSettings {
  uint32_t overall_timeout_ms = 45000;  // connect, send and the whole answer; the program enforces it
  uint32_t pool_idle_timeout_ms = 90000;
  uint32_t max_idle_per_host = 4;
  uint32_t tcp_keepalive_idle_ms = 60000;
};
HttpClientSettings product_http_settings();
constexpr uint32_t FALLBACK_OVERALL_TIMEOUT_MS = 30000;

struct HttpSession;
// A cheap handle to the shared session and its connection pool.
struct HttpClient {
  std::shared_ptr<HttpSession> session;
  // Blocking; safe from any thread.
  HttpResult send(const HttpRequest& request) const;
};

// The shared client, built by the first caller (later callers wait for it, then take it at once).
HttpClient http_client();
// Builds a client with `settings`, or the fallback with default settings (30 s); fatal when
// neither can be built.
HttpClient build_http_client(const HttpClientSettings& settings = product_http_settings());
// send() on the shared client, as the core's modules take it.
HttpSend http_sender();

// Test tools only: the settings the shared client is built with, when called before its first use.
void set_shared_http_settings_before_first_use(const HttpClientSettings& settings);

// WinHTTP / Winsock error codes as the retry rule needs them: 12029, 12007 and TLS failures are
// connection failures; 12002 and 10060 timeouts; the rest other failures.
HttpFailureKind classify_winhttp_error(unsigned long code);
// French description with the code, for "... : {}" texts.
std::string describe_winhttp_error(unsigned long code);
// The same for a request that failed after WinHTTP's secure-failure report: a failed secure
// connection then names the certificate's problem (describe_tls_failure) instead of the generic
// TLS text. Wine's WinHTTP sends no such report: there every rejection stays generic.
std::string describe_winhttp_failure(unsigned long code, uint32_t certificate_problems);
