// Test tool: writes log lines through the program's log backend with LOCALAPPDATA set here
// (Wine resets the value given from Linux).
//   cfg_log_writer <localappdata> <tag> <count> <level> [<start event name>]
#include <windows.h>

#include <string>

#include "core/log.h"
#include "win/log_win.h"
#include "win/unique_win.h"
#include "start_gate.h"
#include "win/utf_win.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 5) return 2;
  SetEnvironmentVariableW(L"LOCALAPPDATA", argv[1]);
  install_log_backend();
  const std::string tag = narrow(argv[2]);
  const int count = _wtoi(argv[3]);
  const std::string level = narrow(argv[4]);
  if (argc > 5) {
    UniqueHandle go(OpenEventW(SYNCHRONIZE, FALSE, argv[5]));
    if (!go) return 4;
    signal_ready(argv[5]);
    WaitForSingleObject(go.get(), 30000);
  }
  const std::string padding(100, 'x');
  for (int i = 0; i < count; ++i) write_log(level, tag + " " + std::to_string(i) + " " + padding + " fin");
  return 0;
}
