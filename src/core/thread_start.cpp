// POSIX threads for the native build; the Windows build uses win/thread_start_win.cpp.
#include "core/thread_start.h"

#ifndef _WIN32
#include <pthread.h>

#include <algorithm>
#include <climits>

namespace {
// Bundles both values because pthread_create passes a single pointer.
struct Start {
  thread_detail::Entry entry;
  void* arg;
};
void* run(void* p) {
  Start s = *static_cast<Start*>(p);
  // The new thread frees the bundle, having copied it first, so nothing of it stays allocated
  // while the entry runs.
  delete static_cast<Start*>(p);
  s.entry(s.arg);
  return nullptr;
}
}  // namespace

namespace thread_detail {

bool start_raw(size_t stack_bytes, Entry entry, void* arg, uintptr_t& handle) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  // pthreads rejects sizes below PTHREAD_STACK_MIN, so smaller requests are raised to it.
  pthread_attr_setstacksize(&attr, std::max<size_t>(stack_bytes, PTHREAD_STACK_MIN));
  auto* start = new Start{entry, arg};
  pthread_t t;
  const int rc = pthread_create(&t, &attr, run, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // `run` never started, so the bundle is freed here; `arg` still belongs to the caller.
    delete start;
    return false;
  }
  handle = static_cast<uintptr_t>(t);
  return true;
}

void join_raw(uintptr_t handle) { pthread_join(static_cast<pthread_t>(handle), nullptr); }

void detach_raw(uintptr_t handle) { pthread_detach(static_cast<pthread_t>(handle)); }

}  // namespace thread_detail
#endif
