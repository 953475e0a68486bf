// Every thread of both processes starts here, with a stack reservation sized for what it runs.
// The executable's default (2 MB, which Wine commits whole for every thread) would make each
// idle thread cost more than everything else it owns. The main thread keeps that default: the
// settings window's OpenGL driver runs there.
//
//   Thread t = start_thread(SMALL_STACK_BYTES, [rx = std::move(rx)]() mutable { ... });
//   t.join();
//   start_detached(LIBRARY_STACK_BYTES, [url] { run_request(url); });
//
// Both take any callable, move-only captures included, and throw std::system_error when the
// thread cannot start, as std::thread does. Thread is joined or detached before it is destroyed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <system_error>
#include <type_traits>
#include <utility>

// Our own code and the plain system calls it makes (pipes, files, events, hooks, clipboard,
// audio packets): nothing of ours recurses deeply or keeps large arrays on the stack.
constexpr size_t SMALL_STACK_BYTES = 256 * 1024;
// Threads that run system libraries to a depth that is theirs: WinHTTP with the TLS handshake
// and certificate checks, GDI text drawing, the first COM audio activation (loads the driver).
constexpr size_t LIBRARY_STACK_BYTES = 1024 * 1024;

namespace thread_detail {
using Entry = void (*)(void*);
// Runs entry(arg) on a new thread with `stack_bytes` reserved; false when it cannot start.
bool start_raw(size_t stack_bytes, Entry entry, void* arg, uintptr_t& handle);
void join_raw(uintptr_t handle);
void detach_raw(uintptr_t handle);
}  // namespace thread_detail

class Thread {
 public:
  Thread() = default;
  Thread(Thread&& o) noexcept : handle_(o.handle_), joinable_(std::exchange(o.joinable_, false)) {}
  Thread& operator=(Thread&& o) noexcept {
    if (joinable_) std::terminate();
    handle_ = o.handle_;
    joinable_ = std::exchange(o.joinable_, false);
    return *this;
  }
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread() {
    if (joinable_) std::terminate();
  }

  bool joinable() const { return joinable_; }
  void join() {
    if (std::exchange(joinable_, false)) thread_detail::join_raw(handle_);
  }
  void detach() {
    if (std::exchange(joinable_, false)) thread_detail::detach_raw(handle_);
  }

 private:
  template <class F>
  friend Thread start_thread(size_t stack_bytes, F&& body);
  uintptr_t handle_ = 0;
  bool joinable_ = false;
};

template <class F>
Thread start_thread(size_t stack_bytes, F&& body) {
  using Body = std::decay_t<F>;
  auto box = std::make_unique<Body>(std::forward<F>(body));
  // An exception leaving the body ends the program, as with std::thread.
  thread_detail::Entry entry = [](void* p) noexcept {
    std::unique_ptr<Body> own(static_cast<Body*>(p));
    (*own)();
  };
  Thread t;
  if (!thread_detail::start_raw(stack_bytes, entry, box.get(), t.handle_))
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                            "thread not started");
  box.release();  // the thread owns it now
  t.joinable_ = true;
  return t;
}

template <class F>
void start_detached(size_t stack_bytes, F&& body) {
  start_thread(stack_bytes, std::forward<F>(body)).detach();
}
