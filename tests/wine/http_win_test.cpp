// The shared WinHTTP client against small servers in this process: from several threads at once
// (one client for everyone, every answer reaches the thread that asked for it), and against
// servers that misbehave (stall, trickle, cut the body short, never end it): the overall deadline
// holds in every phase, a cut body is an error and a success body stops at its cap.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <winhttp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "win/http_win.h"

namespace {

// A socket listening on 127.0.0.1 at a port the system picks, which `port` gets (Winsock
// started by the caller).
SOCKET listen_on_loopback(int backlog, int& port) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(s, backlog);
  int len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return s;
}

// Answers every request on a connection with its own path as the body, keeping the connection.
class EchoServer {
 public:
  EchoServer() {
    WSADATA w;
    WSAStartup(MAKEWORD(2, 2), &w);
    listener_ = listen_on_loopback(64, port_);
    accept_thread_ = std::thread([this] { accept_loop(); });
  }
  ~EchoServer() {
    closesocket(listener_);
    accept_thread_.join();
    for (SOCKET s : conns_) closesocket(s);
    for (std::thread& t : workers_) t.join();
    WSACleanup();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int connections() const { return accepted_.load(); }

 private:
  void accept_loop() {
    for (;;) {
      SOCKET c = accept(listener_, nullptr, nullptr);
      if (c == INVALID_SOCKET) return;
      ++accepted_;
      conns_.push_back(c);
      workers_.emplace_back([c] { serve(c); });
    }
  }
  static void serve(SOCKET c) {
    std::string pending;
    char buf[4096];
    for (;;) {
      size_t end;
      while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
        int n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) return;
        pending.append(buf, static_cast<size_t>(n));
      }
      std::string head = pending.substr(0, end);
      pending.erase(0, end + 4);
      size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
      std::string path = head.substr(sp1 + 1, sp2 - sp1 - 1);
      std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(path.size()) + "\r\n\r\n" + path;
      if (send(c, reply.data(), static_cast<int>(reply.size()), 0) <= 0) return;
    }
  }
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::atomic<int> accepted_{0};
  std::vector<SOCKET> conns_;
  std::vector<std::thread> workers_;
  std::thread accept_thread_;
};

// A listening socket on 127.0.0.1 whose every connection is handed to `serve` on a thread of its
// own; `stop` is set (and the sockets shut down) when the server goes.
class RawServer {
 public:
  using Serve = std::function<void(SOCKET, const std::atomic<bool>& stop)>;
  explicit RawServer(Serve serve) : serve_(std::move(serve)) {
    WSADATA w;
    WSAStartup(MAKEWORD(2, 2), &w);
    listener_ = listen_on_loopback(16, port_);
    accept_thread_ = std::thread([this] {
      for (;;) {
        SOCKET c = accept(listener_, nullptr, nullptr);
        if (c == INVALID_SOCKET) return;
        std::lock_guard<std::mutex> g(m_);
        conns_.push_back(c);
        workers_.emplace_back([this, c] { serve_(c, stop_); });
      }
    });
  }
  ~RawServer() {
    stop_ = true;
    closesocket(listener_);
    accept_thread_.join();
    std::lock_guard<std::mutex> g(m_);
    for (SOCKET c : conns_) shutdown(c, SD_BOTH);
    for (std::thread& t : workers_) t.join();
    for (SOCKET c : conns_) closesocket(c);
    WSACleanup();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1/x"; }

  static void read_head(SOCKET c) {
    std::string got;
    char buf[4096];
    while (got.find("\r\n\r\n") == std::string::npos) {
      int n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      got.append(buf, static_cast<size_t>(n));
    }
  }
  static bool send_all(SOCKET c, const std::string& data) {
    for (size_t off = 0; off < data.size();) {
      int n = send(c, data.data() + off, static_cast<int>(data.size() - off), 0);
      if (n <= 0) return false;
      off += static_cast<size_t>(n);
    }
    return true;
  }
  static void wait_for_stop(const std::atomic<bool>& stop) {
    while (!stop) Sleep(20);
  }

 private:
  Serve serve_;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::vector<SOCKET> conns_;
  std::vector<std::thread> workers_;
  std::thread accept_thread_;
};

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The status, then `trickle_ms` of one body byte every 200 ms, then nothing at all.
RawServer::Serve trickle_then_stall(int trickle_ms) {
  return [trickle_ms](SOCKET c, const std::atomic<bool>& stop) {
    RawServer::read_head(c);
    RawServer::send_all(c, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n");
    for (int t = 0; t < trickle_ms && !stop; t += 200) {
      RawServer::send_all(c, " ");
      Sleep(200);
    }
    RawServer::wait_for_stop(stop);
  };
}

struct Attempt {
  double seconds = 0;
  bool answered = false;
  HttpFailureKind kind = HttpFailureKind::Other;
  HttpBodyRead body;
};

// One GET through the shared client, the body read whole; `deadline_ms` 0 keeps the client's own.
Attempt get_whole(const std::string& url, uint32_t deadline_ms) {
  HttpRequest r;
  r.method = "GET";
  r.url = url;
  if (deadline_ms) r.timeout_ms = deadline_ms;
  Attempt a;
  const auto t0 = Clock::now();
  HttpResult res = http_client().send(r);
  a.answered = res.response.has_value();
  if (res.response) {
    a.body = read_whole_body(*res.response);
  } else {
    a.kind = res.failure.kind;
    a.body.error = res.failure.description;
  }
  a.seconds = seconds_since(t0);
  return a;
}

TEST(HttpDeadline, CancelsTheRequestInWhicheverPhaseItFallsDue) {
  // Each phase's own timeout would start again with every byte of a trickle; the deadline of the
  // whole request must not.
  struct Case {
    const char* phase;
    RawServer::Serve serve;
    bool answered;
  };
  const Case cases[] = {
      {"waiting for the status", [](SOCKET c, const std::atomic<bool>& stop) {
         RawServer::read_head(c);
         RawServer::wait_for_stop(stop);
       }, false},
      {"body stalled at once", trickle_then_stall(0), true},
      // A deadline that started again with each byte would still be waiting when the trickle stops.
      {"body trickling, then stalled", trickle_then_stall(10000), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase);
    RawServer server(c.serve);
    Attempt a = get_whole(server.url(), 2500);
    EXPECT_EQ(a.answered, c.answered);
    EXPECT_FALSE(a.body.ok);
    if (!a.answered) {
      EXPECT_EQ(a.kind, HttpFailureKind::Timeout);
    }
    EXPECT_NE(a.body.error.find("délai d'attente dépassé"), std::string::npos) << a.body.error;
    EXPECT_GE(a.seconds, 2.4);
    EXPECT_LT(a.seconds, 10.0);  // not hung, and well before the trickle ends
  }
}

TEST(HttpDeadline, RealFortyFiveSecondsAgainstAnEndlessTrickle) {
  // The product's own deadline, in real time: a body that keeps trickling (every byte within any
  // per-read timeout) fails at 45 s, long before the trickle would end.
  RawServer server(trickle_then_stall(100000));
  Attempt a = get_whole(server.url(), 0);
  std::printf("deadline reached after %.2f s\n", a.seconds);
  EXPECT_TRUE(a.answered);
  EXPECT_FALSE(a.body.ok);
  EXPECT_NE(a.body.error.find("délai d'attente dépassé"), std::string::npos) << a.body.error;
  EXPECT_GE(a.seconds, 44.8);
  EXPECT_LT(a.seconds, 90.0);  // not hung
}

TEST(HttpBody, EndingBeforeTheAnnouncedLengthIsAnError) {
  struct Case {
    const char* head;
    bool ok;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 2147483648\r\n\r\n", false},
      {"HTTP/1.1 200 OK\r\nContent-Length: 15\r\n\r\n", false},
      {"HTTP/1.1 200 OK\r\nContent-Length: 14\r\n\r\n", true},  // 14 bytes: {"text":"ok!"}
      {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", true},  // the close is the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    RawServer server([&c](SOCKET s, const std::atomic<bool>&) {
      RawServer::read_head(s);
      RawServer::send_all(s, std::string(c.head) + "{\"text\":\"ok!\"}");
      shutdown(s, SD_SEND);
    });
    Attempt a = get_whole(server.url(), 60000);
    ASSERT_TRUE(a.answered);
    EXPECT_EQ(a.body.ok, c.ok) << a.body.error;
    if (c.ok) {
      EXPECT_EQ(a.body.bytes, "{\"text\":\"ok!\"}");
    } else {
      EXPECT_EQ(a.body.error.rfind("réponse incomplète (14 octets reçus sur ", 0), 0u) << a.body.error;
    }
    EXPECT_LT(a.seconds, 20);  // not hung: a reader waiting for the missing bytes sits until the deadline
  }
}

TEST(HttpBody, ChunkedFramingWinsOverAContentLength) {
  // An answer with both headers is delimited by its chunks: the Content-Length, larger or smaller
  // than the body, neither makes it "incomplete" nor cuts it.
  const char* const lengths[] = {"100", "5"};
  for (const char* length : lengths) {
    SCOPED_TRACE(length);
    RawServer server([length](SOCKET s, const std::atomic<bool>& stop) {
      RawServer::read_head(s);
      RawServer::send_all(s, std::string("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: ") +
                                 length + "\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                 "7\r\n{\"text\"\r\n7\r\n:\"ok!\"}\r\n0\r\n\r\n");
      RawServer::wait_for_stop(stop);  // the connection stays open: only the framing ends the body
    });
    Attempt a = get_whole(server.url(), 10000);
    ASSERT_TRUE(a.answered);
    EXPECT_TRUE(a.body.ok) << a.body.error;
    EXPECT_EQ(a.body.bytes, "{\"text\":\"ok!\"}");
  }
}

// This process's committed private memory (Wine reports no PrivateUsage).
size_t committed_private_bytes() {
  size_t total = 0;
  MEMORY_BASIC_INFORMATION mbi{};
  for (char* addr = nullptr; VirtualQuery(addr, &mbi, sizeof mbi) == sizeof mbi;) {
    if (mbi.State == MEM_COMMIT && mbi.Type == MEM_PRIVATE) total += mbi.RegionSize;
    char* next = static_cast<char*>(mbi.BaseAddress) + mbi.RegionSize;
    if (next <= addr) break;
    addr = next;
  }
  return total;
}

TEST(HttpBody, EndlessSuccessBodyStopsAtTheCapInLittleMemory) {
  RawServer server([](SOCKET s, const std::atomic<bool>& stop) {
    RawServer::read_head(s);
    if (!RawServer::send_all(s, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n"))
      return;
    const std::string chunk(64 * 1024, ' ');
    while (!stop && RawServer::send_all(s, chunk)) {
    }
  });
  const size_t before = committed_private_bytes();
  std::atomic<bool> reading{true};
  std::atomic<size_t> peak{before};
  std::thread sampler([&] {
    while (reading) {
      size_t now = committed_private_bytes();
      if (now > peak) peak = now;
      Sleep(50);
    }
  });
  Attempt a = get_whole(server.url(), 30000);  // the cap, not the deadline, must end it
  reading = false;
  sampler.join();
  std::printf("endless body: %.2f s, committed private %zu MB before, %zu MB at the peak\n", a.seconds,
              before >> 20, peak.load() >> 20);
  ASSERT_TRUE(a.answered);
  EXPECT_FALSE(a.body.ok);
  EXPECT_EQ(a.body.error, "réponse trop volumineuse (plus de 8 Mio)");
  EXPECT_LT(peak.load(), size_t{100} << 20);
}

TEST(SharedHttpClient, OneClientManyThreads) {
  EchoServer server;
  constexpr int kThreads = 8, kRequests = 12;
  std::vector<HttpSession*> sessions(kThreads);
  std::atomic<int> good{0};
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      sessions[t] = http_client().session.get();
      for (int i = 0; i < kRequests; ++i) {
        HttpRequest r;
        r.method = "GET";
        r.url = server.url() + "/t" + std::to_string(t) + "/r" + std::to_string(i);
        HttpResult res = http_client().send(r);
        if (!res.response) {
          failures[t] = res.failure.description;
          continue;
        }
        HttpBodyRead body = read_whole_body(*res.response);
        if (res.response->status == 200 && body.ok && body.bytes == "/t" + std::to_string(t) + "/r" + std::to_string(i))
          ++good;
        else
          failures[t] = "wrong answer: " + body.bytes;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(good.load(), kThreads * kRequests);
  for (const std::string& f : failures) EXPECT_EQ(f, "");
  EXPECT_EQ(std::set<HttpSession*>(sessions.begin(), sessions.end()).size(), 1u);
  EXPECT_NE(sessions[0], nullptr);
  // Connections are pooled: far fewer than one per request.
  EXPECT_LE(server.connections(), kThreads * 2);
}

TEST(SharedHttpClient, RefusedPortIsAConnectionFailure) {
  WSADATA w;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &w), 0);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  int len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  closesocket(s);
  WSACleanup();
  ASSERT_NE(a.sin_port, 0);
  HttpRequest r;
  r.method = "GET";
  r.url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/";
  HttpResult res = http_client().send(r);
  ASSERT_FALSE(res.response);
  EXPECT_EQ(res.failure.kind, HttpFailureKind::Connect);
  EXPECT_NE(res.failure.description.find("12029"), std::string::npos) << res.failure.description;

  r.url = "http://127.0.0.1:1/ x";
  res = http_client().send(r);
  ASSERT_FALSE(res.response);
  EXPECT_EQ(res.failure.kind, HttpFailureKind::Other);
}

TEST(SharedHttpClient, SecureFailureNamesTheCertificateProblem) {
  // WinHTTP fails a refused certificate with 12175 (or 12157) after reporting its problems; the
  // description names them. Other failures keep their own description whatever was reported.
  struct Case {
    unsigned long code;
    uint32_t problems;
    const char* description;
  };
  const Case cases[] = {
      {ERROR_WINHTTP_SECURE_FAILURE, WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA,
       "certificat émis par une autorité non reconnue (code 12175)"},
      {ERROR_WINHTTP_SECURE_FAILURE, WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID,
       "le certificat ne correspond pas au nom du serveur (code 12175)"},
      {ERROR_WINHTTP_SECURE_FAILURE, WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID,
       "certificat expiré ou pas encore valide (code 12175)"},
      {ERROR_WINHTTP_SECURE_FAILURE, WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED, "certificat révoqué (code 12175)"},
      {ERROR_WINHTTP_SECURE_FAILURE, WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED,
       "échec de la connexion sécurisée (TLS) (code 12175)"},
      {ERROR_WINHTTP_SECURE_FAILURE, WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT,
       "échec de la connexion sécurisée (TLS) (code 12175)"},
      {ERROR_WINHTTP_SECURE_FAILURE, WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR,
       "échec de la connexion sécurisée (TLS) (code 12175)"},
      {ERROR_WINHTTP_SECURE_FAILURE, 0, "échec de la connexion sécurisée (TLS) (code 12175)"},
      {ERROR_WINHTTP_SECURE_CHANNEL_ERROR, WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID,
       "le certificat ne correspond pas au nom du serveur (code 12157)"},
      {ERROR_WINHTTP_CANNOT_CONNECT, WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA,
       "connexion au serveur impossible (code 12029)"},
      {ERROR_WINHTTP_SECURE_INVALID_CA, 0, "certificat émis par une autorité non reconnue (code 12045)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe_winhttp_failure(c.code, c.problems), c.description) << c.code << " " << c.problems;
    EXPECT_EQ(classify_winhttp_error(c.code), HttpFailureKind::Connect) << c.code;
  }
}

}  // namespace
