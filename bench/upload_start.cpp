// From the end of a stop to the upload, side by side: the transcription worker with the form
// sent in pieces (the WAV from the recording's own buffer), as the program sends it, against the
// same worker with the form copied whole into one request body first, as a plain reference.
// 2, 60 and 300 s of 16 kHz WAV to a server in this process on 127.0.0.1, over a connection the
// warm-up opened. Timed from the worker's thread start (the WAV handed over) to the request
// handed to WinHTTP, to its head at the server and to its last body byte there. Built by MinGW
// only (WinHTTP); run under Wine by bench/stop_path_matrix.sh with every processor, 2 and 1.
// Median of a few runs, the two forms interleaved.
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/http.h"
#include "core/transcription.h"
#include "win/http_win.h"
#include "win/transcription_win.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Answers every POST with {"text":"ok"} and every HEAD with 200, keeping the connection; notes
// when the last request's head and body were in.
class Server {
 public:
  Server() {
    WSADATA w;
    WSAStartup(MAKEWORD(2, 2), &w);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener_, 8);
    int len = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    accept_thread_ = std::thread([this] {
      for (;;) {
        SOCKET c = accept(listener_, nullptr, nullptr);
        if (c == INVALID_SOCKET) return;
        std::lock_guard<std::mutex> g(m_);
        conns_.push_back(c);
        workers_.emplace_back([this, c] { serve(c); });
      }
    });
  }
  ~Server() {
    closesocket(listener_);
    accept_thread_.join();
    for (SOCKET c : conns_) shutdown(c, SD_BOTH);
    for (std::thread& t : workers_) t.join();
    for (SOCKET c : conns_) closesocket(c);
    WSACleanup();
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  struct Times {
    int posts = 0;
    Clock::time_point head, body;
    size_t body_bytes = 0;
  };
  Times times() {
    std::lock_guard<std::mutex> g(m_);
    return times_;
  }

 private:
  void serve(SOCKET c) {
    std::vector<char> buf(256 * 1024);
    std::string pending;
    for (;;) {
      size_t end;
      while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
        int n = recv(c, buf.data(), static_cast<int>(buf.size()), 0);
        if (n <= 0) return;
        pending.append(buf.data(), static_cast<size_t>(n));
      }
      const auto head_at = Clock::now();
      std::string head = pending.substr(0, end);
      pending.erase(0, end + 4);
      size_t length = 0;
      for (const char* name : {"Content-Length: ", "content-length: "}) {
        size_t at = head.find(name);
        if (at != std::string::npos) length = std::stoul(head.substr(at + std::strlen(name)));
      }
      size_t have = std::min(length, pending.size());
      pending.erase(0, have);
      while (have < length) {
        int n = recv(c, buf.data(), static_cast<int>(std::min(buf.size(), length - have)), 0);
        if (n <= 0) return;
        have += static_cast<size_t>(n);
      }
      const bool post = head.rfind("POST ", 0) == 0;
      if (post) {
        std::lock_guard<std::mutex> g(m_);
        ++times_.posts;
        times_.head = head_at;
        times_.body = Clock::now();
        times_.body_bytes = have;
      }
      const std::string reply = post ? "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 13\r\n\r\n"
                                       "{\"text\":\"ok\"}"
                                     : "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
      if (send(c, reply.data(), static_cast<int>(reply.size()), 0) <= 0) return;
    }
  }
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::mutex m_;
  Times times_;
  std::vector<SOCKET> conns_;
  std::vector<std::thread> workers_;
  std::thread accept_thread_;
};

std::vector<uint8_t> wav_of(int seconds) {
  std::vector<uint8_t> w(44 + static_cast<size_t>(seconds) * 32000);
  std::memcpy(w.data(), "RIFF", 4);
  uint32_t x = 12345;
  for (size_t i = 44; i < w.size(); ++i) w[i] = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  return w;
}

// The moment the last request was handed to the HTTP client, by the worker's thread.
std::mutex g_handed_mutex;
Clock::time_point g_handed;

// The worker as the program runs it, its request handed to the HTTP client by `send`.
void worker_with(EventSender sender, std::vector<uint8_t> wav, Config config, HttpSend send) {
  auto shared = std::make_shared<std::vector<uint8_t>>(std::move(wav));
  TranscribeEnv env;
  env.send = std::move(send);
  env.sleep_ms = [](uint32_t ms) { Sleep(ms); };
  env.random64 = [] { return uint64_t{0x0123456789abcdefull}; };
  TranscriptionOutcome outcome = transcribe_with(shared, config, env);
  wav = shared.use_count() == 1 ? std::move(*shared) : *shared;
  post_event(sender, AppEvent::transcription_done(std::move(outcome), std::move(wav), std::nullopt));
}

HttpResult handed(const HttpRequest& r) {
  {
    std::lock_guard<std::mutex> g(g_handed_mutex);
    g_handed = Clock::now();
  }
  return http_client().send(r);
}

// The reference: the form copied whole into the request's body first, as one buffer.
void copying_worker(EventSender sender, std::vector<uint8_t> wav, Config config) {
  worker_with(std::move(sender), std::move(wav), std::move(config), [](const HttpRequest& pieces) {
    HttpRequest r = pieces;
    auto body = std::make_shared<const std::string>(request_body_bytes(pieces));
    r.body_pieces = {*body};
    r.body_keeper = body;
    return handed(r);
  });
}

// The program's form: the pieces as they are, the WAV from its own buffer.
void in_place_worker(EventSender sender, std::vector<uint8_t> wav, Config config) {
  worker_with(std::move(sender), std::move(wav), std::move(config), handed);
}

struct Run {
  double to_send_ms = 0, to_head_ms = 0, to_body_ms = 0;
  bool ok = false;
};

// One transcription through `worker`; the WAV comes back with the event for the next run.
template <class Worker>
Run run_once(Server& server, Worker worker, std::vector<uint8_t>& wav, const Config& config) {
  auto [tx, rx] = make_channel<AppEvent>();
  const int posts_before = server.times().posts;
  const size_t size = wav.size();
  const auto t0 = Clock::now();
  std::thread t(worker, EventSender{tx, GetCurrentThreadId()}, std::move(wav), config);
  tx = Sender<AppEvent>();
  std::optional<AppEvent> e = rx.recv();
  t.join();
  Run r;
  const Server::Times s = server.times();
  if (!e || s.posts != posts_before + 1) return r;
  wav = std::move(e->wav);
  r.ok = e->outcome.ok && e->outcome.text == "ok" && wav.size() == size && s.body_bytes > size;
  {
    std::lock_guard<std::mutex> g(g_handed_mutex);
    r.to_send_ms = ms_between(t0, g_handed);
  }
  r.to_head_ms = ms_between(t0, s.head);
  r.to_body_ms = ms_between(t0, s.body);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 7;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--quick") == 0) runs = 1;
  Server server;
  Config config;
  config.api_key = "sk-bench";
  config.api_url = server.origin() + "/v1/audio/transcriptions";
  config.format_punctuation = false;
  run_warmup_request(server.origin() + "/v1/models");  // as at start-up: the connection is open

  std::printf("%5s %10s | %9s %9s | %9s %9s | %9s %9s   (ms)\n", "", "", "to send", "", "to head", "", "to body", "");
  std::printf("%5s %10s | %9s %9s | %9s %9s | %9s %9s\n", "secs", "WAV bytes", "copied", "in place", "copied",
              "in place", "copied", "in place");
  bool all_ok = true;
  for (int secs : {2, 60, 300}) {
    std::vector<uint8_t> wav_a = wav_of(secs), wav_b = wav_of(secs);
    std::vector<double> send_a, send_b, head_a, head_b, body_a, body_b;
    for (int r = 0; r < runs; ++r) {
      // Interleaved, so that both forms meet the same machine load.
      Run a = run_once(server, copying_worker, wav_a, config);
      Run b = run_once(server, in_place_worker, wav_b, config);
      all_ok = all_ok && a.ok && b.ok;
      send_a.push_back(a.to_send_ms);
      send_b.push_back(b.to_send_ms);
      head_a.push_back(a.to_head_ms);
      body_a.push_back(a.to_body_ms);
      head_b.push_back(b.to_head_ms);
      body_b.push_back(b.to_body_ms);
    }
    std::printf("%5d %10zu | %9.2f %9.2f | %9.2f %9.2f | %9.2f %9.2f\n", secs, wav_a.size(), median(send_a),
                median(send_b), median(head_a), median(head_b), median(body_a), median(body_b));
  }
  std::printf("send: the worker's start (the WAV handed over at the stop) to its request handed to WinHTTP\n");
  std::printf("head: the same to the request's head read by the server, a thread of this process that shares\n"
              "      the processors with the client (on one processor it waits for the client's writes)\n");
  std::printf("body: the worker's start to the last byte of the form at the server\n");
  if (!all_ok) {
    std::fprintf(stderr, "a run went wrong (no answer, or the WAV did not come back whole)\n");
    return 1;
  }
  return 0;
}
