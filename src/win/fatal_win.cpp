/*
 * Logs the message, prints it with an explicit length since a string_view may lack a terminator,
 * then ends the process.
 */
#include "win/fatal_win.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "core/log.h"

void fatal_exit(std::string_view message) {
  write_log("ERROR", message);
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  ExitProcess(1);
}
