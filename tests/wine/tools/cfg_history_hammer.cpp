// Test tool: changes the history of a folder from a second process, as the tray instance and the
// settings window do.
//   cfg_history_hammer add <folder> <prefix> <count> <start event>
//     adds "<prefix>-0" ... "<prefix>-<count-1>"
//   cfg_history_hammer remove <folder> <prefix> <start event>
//     loads the list once (the window's copy), then removes each entry whose text starts with
//     <prefix>, by content
#include <windows.h>

#include <string>

#include "win/history_win.h"
#include "win/unique_win.h"
#include "start_gate.h"
#include "win/utf_win.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 5) return 2;
  const std::wstring mode = argv[1];
  const std::filesystem::path folder = argv[2];
  const std::string prefix = narrow(argv[3]);
  const wchar_t* event = mode == L"add" ? (argc > 5 ? argv[5] : nullptr) : argv[4];
  if (!event) return 2;
  std::vector<HistoryEntry> shown;
  if (mode == L"remove") shown = load_history_in(folder);
  UniqueHandle go(OpenEventW(SYNCHRONIZE, FALSE, event));
  if (!go) return 4;
  signal_ready(event);
  WaitForSingleObject(go.get(), 30000);
  if (mode == L"add") {
    const int count = _wtoi(argv[4]);
    for (int i = 0; i < count; ++i) add_history_entry_in(folder, prefix + "-" + std::to_string(i));
  } else if (mode == L"remove") {
    for (const auto& e : shown) {
      if (e.text.rfind(prefix, 0) == 0) remove_history_entry_in(folder, e);
    }
  } else {
    return 2;
  }
  return 0;
}
