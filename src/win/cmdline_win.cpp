/*
 * Lets the shell's parser split the wide command line, then converts each argument to UTF-8; a
 * failed split gives an empty list.
 */
#include "win/cmdline_win.h"

#include <windows.h>
#include <shellapi.h>

#include "win/utf_win.h"

std::vector<std::string> command_line_args() {
  std::vector<std::string> out;
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return out;
  for (int i = 0; i < argc; ++i) out.push_back(narrow(argv[i]));
  LocalFree(argv);
  return out;
}
