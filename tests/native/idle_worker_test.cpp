#include "core/idle_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Counts the threads it starts and those whose work has ended; refuses to start while `refuse`
// is set.
struct Starter {
  std::atomic<int> started{0};
  // Shared with the threads: one may still count its end after the test's locals are gone.
  std::shared_ptr<std::atomic<int>> ended = std::make_shared<std::atomic<int>>(0);
  std::atomic<bool> refuse{false};
  IdleWorker<std::string>::Start fn() {
    return [this](std::function<void()> body) {
      if (refuse) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      ++started;
      std::thread([ended = ended, body = std::move(body)] {
        body();
        ++*ended;
      }).detach();
    };
  }
  bool wait_ended(int n) {
    for (int i = 0; i < 2000 && *ended < n; ++i) std::this_thread::sleep_for(5ms);
    return *ended >= n;
  }
};

struct Seen {
  std::mutex m;
  std::vector<std::string> items;
  std::function<void(std::string)> fn() {
    return [this](std::string s) {
      std::lock_guard<std::mutex> g(m);
      items.push_back(std::move(s));
    };
  }
  // Polls for up to 2 seconds (400 times 5 ms), then returns whatever has arrived, so a missing
  // item fails the comparison instead of hanging the test.
  std::vector<std::string> wait_for_count(size_t n) {
    for (int i = 0; i < 400; ++i) {
      {
        std::lock_guard<std::mutex> g(m);
        if (items.size() >= n) return items;
      }
      std::this_thread::sleep_for(5ms);
    }
    std::lock_guard<std::mutex> g(m);
    return items;
  }
};

TEST(IdleWorker, OneThreadForABurstInOrderAndANewOneAfterTheIdleEnd) {
  Starter starter;
  Seen seen;
  {
    // The first item is held until the whole burst is queued, so that a pushing thread that is
    // not scheduled for a while cannot let the worker's idle time pass in the middle of it.
    std::mutex gate;
    std::unique_lock<std::mutex> held(gate);
    auto handle = seen.fn();
    IdleWorker<std::string> w(
        [&](std::string s) {
          if (s == "0") std::lock_guard<std::mutex> wait_for_the_burst(gate);
          handle(std::move(s));
        },
        100ms, starter.fn());
    EXPECT_EQ(starter.started, 0);  // nothing runs before the first item
    for (int i = 0; i < 50; ++i) w.push(std::to_string(i));
    held.unlock();
    std::vector<std::string> want;
    for (int i = 0; i < 50; ++i) want.push_back(std::to_string(i));
    EXPECT_EQ(seen.wait_for_count(50), want);
    EXPECT_EQ(starter.started, 1);
    ASSERT_TRUE(starter.wait_ended(1));  // idle for 100 ms: the thread ends
    w.push("later");
    EXPECT_EQ(seen.wait_for_count(51).back(), "later");
    EXPECT_EQ(starter.started, 2);
  }  // the destructor waits for the second thread, which ASan would catch outliving it
}

TEST(IdleWorker, ThreadThatCannotStartKeepsTheItemForTheNextPush) {
  Starter starter;
  Seen seen;
  IdleWorker<std::string> w(seen.fn(), 50ms, starter.fn());
  starter.refuse = true;
  w.push("a");  // does not throw
  EXPECT_EQ(starter.started, 0);  // no thread, so nothing can have handled it
  starter.refuse = false;
  w.push("b");
  EXPECT_EQ(seen.wait_for_count(2), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(starter.started, 1);
}

TEST(IdleWorker, DestroyedWhileItsThreadWaitsEndsAtOnce) {
  Starter starter;
  Seen seen;
  const auto t0 = std::chrono::steady_clock::now();
  {
    IdleWorker<std::string> w(seen.fn(), 60s, starter.fn());
    w.push("x");
    seen.wait_for_count(1);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s);  // not the 60 s of idle time
}

}  // namespace
