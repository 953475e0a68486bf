// The Windows side of core/thread_start.h: CreateThread with the size as the stack's
// reservation (without STACK_SIZE_PARAM_IS_A_RESERVATION it is only the initial commit and the
// reservation stays the executable's default; std::thread and pthread attributes go that way).
// Linked into the core library of the Windows build.
#include <windows.h>

#include "core/thread_start.h"

namespace {
struct Start {
  thread_detail::Entry entry;
  void* arg;
};
DWORD WINAPI run(void* p) {
  Start s = *static_cast<Start*>(p);
  delete static_cast<Start*>(p);
  s.entry(s.arg);
  return 0;
}
}  // namespace

namespace thread_detail {

bool start_raw(size_t stack_bytes, Entry entry, void* arg, uintptr_t& handle) {
  auto* start = new Start{entry, arg};
  HANDLE h = CreateThread(nullptr, stack_bytes, run, start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!h) {
    delete start;
    return false;
  }
  handle = reinterpret_cast<uintptr_t>(h);
  return true;
}

void join_raw(uintptr_t handle) {
  HANDLE h = reinterpret_cast<HANDLE>(handle);
  WaitForSingleObject(h, INFINITE);
  CloseHandle(h);
}

void detach_raw(uintptr_t handle) { CloseHandle(reinterpret_cast<HANDLE>(handle)); }

}  // namespace thread_detail
