// Ends the program for failures it cannot go on from (a thread that cannot start, a tray icon
// the shell refuses): one ERROR log line, the text on standard error, exit status 1.
#pragma once
#include <string_view>

[[noreturn]] void fatal_exit(std::string_view message);

// Starts a detached thread with `stack_bytes` reserved (core/thread_start.h); a thread that
// cannot start is fatal.
template <class F>
void spawn_detached(size_t stack_bytes, F&& body);
template <class F>
void spawn_detached(F&& body);  // SMALL_STACK_BYTES

#include <string>
#include <system_error>
#include <type_traits>

#include "core/thread_start.h"

template <class F>
void spawn_detached(size_t stack_bytes, F&& body) {
  try {
    start_detached(stack_bytes, std::forward<F>(body));
  } catch (const std::system_error& e) {
    fatal_exit(std::string("Impossible de démarrer un thread : ") + e.what());
  }
}

template <class F>
void spawn_detached(F&& body) {
  spawn_detached(SMALL_STACK_BYTES, std::forward<F>(body));
}
