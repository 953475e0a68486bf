// The shared WinHTTP client from several threads at once, against a small keep-alive server in
// this process: one client for everyone, every answer reaches the thread that asked for it.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "win/http_win.h"

namespace {

// Answers every request on a connection with its own path as the body, keeping the connection.
class EchoServer {
 public:
  EchoServer() {
    WSADATA w;
    WSAStartup(MAKEWORD(2, 2), &w);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener_, 64);
    int len = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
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
        HttpBodyRead body = res.response->read_body(BODY_UNLIMITED);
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

}  // namespace
