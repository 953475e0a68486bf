// Ends the program for failures it cannot go on from (a thread that cannot start, a tray icon
// the shell refuses): one ERROR log line, the text on standard error, exit status 1.
#pragma once
#include <string_view>

[[noreturn]] void fatal_exit(std::string_view message);

// Starts a detached thread; a thread that cannot start is fatal.
template <class F>
void spawn_detached(F&& body);

#include <string>
#include <system_error>
#include <thread>

template <class F>
void spawn_detached(F&& body) {
  try {
    std::thread(std::forward<F>(body)).detach();
  } catch (const std::system_error& e) {
    fatal_exit(std::string("Impossible de démarrer un thread : ") + e.what());
  }
}
