// A queue served by a thread that exists only while there is work: the first item starts it,
// and it ends once `idle` has passed without a new one. For rare work that must stay off the
// thread that produces it (the hotkey hook's log lines), so that an idle process keeps no
// thread (and its stack) for it.
#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

template <class T>
class IdleWorker {
 public:
  // `start` runs its argument on a new thread and throws when it cannot.
  using Start = std::function<void(std::function<void()>)>;

  IdleWorker(std::function<void(T)> handle, std::chrono::milliseconds idle, Start start)
      : handle_(std::move(handle)), idle_(idle), start_(std::move(start)) {}
  IdleWorker(const IdleWorker&) = delete;
  IdleWorker& operator=(const IdleWorker&) = delete;
  // Waits for the thread to end, so that it never outlives this.
  ~IdleWorker() {
    std::unique_lock<std::mutex> lk(m_);
    closing_ = true;
    cv_.notify_all();
    cv_.wait(lk, [this] { return !running_; });
  }

  // Never throws: when no thread can start, the item waits for the next push.
  void push(T item) {
    bool start = false;
    {
      std::lock_guard<std::mutex> g(m_);
      items_.push_back(std::move(item));
      start = !running_;
      running_ = true;
    }
    cv_.notify_all();
    if (!start) return;
    try {
      start_([this] { serve(); });
    } catch (...) {
      std::lock_guard<std::mutex> g(m_);
      running_ = false;
      cv_.notify_all();
    }
  }

 private:
  void serve() {
    std::unique_lock<std::mutex> lk(m_);
    for (;;) {
      cv_.wait_for(lk, idle_, [this] { return !items_.empty() || closing_; });
      if (items_.empty()) {
        running_ = false;
        cv_.notify_all();
        return;
      }
      T item = std::move(items_.front());
      items_.pop_front();
      lk.unlock();
      handle_(std::move(item));
      lk.lock();
    }
  }

  std::function<void(T)> handle_;
  std::chrono::milliseconds idle_;
  Start start_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<T> items_;
  bool running_ = false;
  bool closing_ = false;
};
