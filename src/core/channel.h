// Unbounded multi-producer channel between threads. Sending never blocks; a send fails only when
// the receiver is gone, and a receive ends (nothing) when every sender is gone and it is empty.
#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace channel_detail {
template <class T>
struct Shared {
  std::mutex m;
  std::condition_variable cv;
  std::deque<T> items;
  size_t senders = 0;
  bool receiver_alive = true;
};
}  // namespace channel_detail

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<channel_detail::Shared<T>> s) : s_(std::move(s)) { add(); }
  Sender(const Sender& o) : s_(o.s_) { add(); }
  Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
  Sender& operator=(Sender o) noexcept {
    std::swap(s_, o.s_);
    return *this;
  }
  ~Sender() { drop(); }

  // False when the receiver is gone (the item is then dropped).
  bool send(T item) const {
    if (!s_) return false;
    {
      std::lock_guard<std::mutex> g(s_->m);
      if (!s_->receiver_alive) return false;
      s_->items.push_back(std::move(item));
    }
    s_->cv.notify_one();
    return true;
  }
  bool valid() const { return s_ != nullptr; }

 private:
  void add() {
    if (!s_) return;
    std::lock_guard<std::mutex> g(s_->m);
    ++s_->senders;
  }
  void drop() {
    if (!s_) return;
    {
      std::lock_guard<std::mutex> g(s_->m);
      --s_->senders;
    }
    s_->cv.notify_all();
    s_.reset();
  }
  std::shared_ptr<channel_detail::Shared<T>> s_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<channel_detail::Shared<T>> s) : s_(std::move(s)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() {
    if (!s_) return;
    std::lock_guard<std::mutex> g(s_->m);
    s_->receiver_alive = false;
    s_->items.clear();
  }

  std::optional<T> try_recv() {
    std::lock_guard<std::mutex> g(s_->m);
    return pop();
  }
  // Blocks until an item comes; nothing once every sender is gone and the queue is empty.
  std::optional<T> recv() {
    std::unique_lock<std::mutex> g(s_->m);
    s_->cv.wait(g, [&] { return !s_->items.empty() || s_->senders == 0; });
    return pop();
  }
  template <class Rep, class Period>
  std::optional<T> recv_for(std::chrono::duration<Rep, Period> d) {
    std::unique_lock<std::mutex> g(s_->m);
    s_->cv.wait_for(g, d, [&] { return !s_->items.empty() || s_->senders == 0; });
    return pop();
  }

 private:
  std::optional<T> pop() {
    if (s_->items.empty()) return std::nullopt;
    T v = std::move(s_->items.front());
    s_->items.pop_front();
    return v;
  }
  std::shared_ptr<channel_detail::Shared<T>> s_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto s = std::make_shared<channel_detail::Shared<T>>();
  return {Sender<T>(s), Receiver<T>(s)};
}
