// Test tool: changes the history of a folder from a second process, as the tray instance and the
// settings window do. Every mode says it is ready (start_gate.h), then waits for <start event>.
//   cfg_history_hammer add <folder> <prefix> <count> <start event> [<pause ms>]
//     adds "<prefix>-0" ... "<prefix>-<count-1>", pausing <pause ms> after each (default 0)
//   cfg_history_hammer remove <folder> <prefix> <start event>
//     loads the list once (the window's copy), then removes each entry whose text starts with
//     <prefix>, by content
//   cfg_history_hammer clear <folder> <rounds> <start event>
//     each round loads the list, then clears it; an entry seen before a clear that succeeded must
//     never be seen again. Prints "undone <n> of <rounds>, <f> failed": the loads that met a
//     cleared entry, and the clears that reported an error
//   cfg_history_hammer read <folder> <hold ms> <start event> <stop event>
//     opens history.json for reading with full sharing, as the program's loads and an indexer do,
//     reads it, keeps it open <hold ms>, then leaves it closed one to three times as long; over
//     and over (at most
//     100000 times) until <stop event> is set, so that the file is often open while the others
//     change it, at no fixed rhythm that a writer's retries could fall in step with
#include <windows.h>

#include <cstdio>
#include <set>
#include <string>

#include "start_gate.h"
#include "win/history_win.h"
#include "win/unique_win.h"
#include "win/utf_win.h"

namespace {

bool wait_start(const wchar_t* name) {
  UniqueHandle go(OpenEventW(SYNCHRONIZE, FALSE, name));
  if (!go) return false;
  signal_ready(name);
  WaitForSingleObject(go.get(), 30000);
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 5) return 2;
  const std::wstring mode = argv[1];
  const std::filesystem::path folder = argv[2];
  if (mode == L"add") {
    if (argc < 6) return 2;
    const std::string prefix = narrow(argv[3]);
    if (!wait_start(argv[5])) return 4;
    const int count = _wtoi(argv[4]);
    const DWORD pause_ms = argc > 6 ? static_cast<DWORD>(_wtoi(argv[6])) : 0;
    for (int i = 0; i < count; ++i) {
      add_history_entry_in(folder, prefix + "-" + std::to_string(i));
      if (pause_ms) Sleep(pause_ms);
    }
  } else if (mode == L"remove") {
    const std::string prefix = narrow(argv[3]);
    const std::vector<HistoryEntry> shown = load_history_in(folder);
    if (!wait_start(argv[4])) return 4;
    for (const auto& e : shown) {
      if (e.text.rfind(prefix, 0) == 0) remove_history_entry_in(folder, e);
    }
  } else if (mode == L"clear") {
    const int rounds = _wtoi(argv[3]);
    if (!wait_start(argv[4])) return 4;
    std::set<std::string> cleared;
    int undone = 0, failed = 0;
    for (int r = 0; r < rounds; ++r) {
      bool back = false;
      const auto seen = load_history_in(folder);
      for (const auto& e : seen) back |= cleared.count(e.text) > 0;
      undone += back;
      if (clear_history_in(folder)) {
        ++failed;
      } else {
        for (const auto& e : seen) cleared.insert(e.text);
      }
      Sleep(5);
    }
    std::printf("undone %d of %d, %d failed\n", undone, rounds, failed);
  } else if (mode == L"read") {
    if (argc < 7) return 2;
    const DWORD hold_ms = static_cast<DWORD>(_wtoi(argv[3])), gap_ms = static_cast<DWORD>(_wtoi(argv[4]));
    if (!wait_start(argv[5])) return 4;
    UniqueHandle stop(OpenEventW(SYNCHRONIZE, FALSE, argv[6]));
    if (!stop) return 4;
    const std::filesystem::path file = folder / HISTORY_FILE_NAME;
    for (int i = 0; i < 100000 && WaitForSingleObject(stop.get(), 0) != WAIT_OBJECT_0; ++i) {
      UniqueHandle h = make_unique_handle(CreateFileW(file.c_str(), GENERIC_READ,
                                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!h) continue;
      char buf[4096];
      DWORD got = 0;
      while (ReadFile(h.get(), buf, sizeof buf, &got, nullptr) && got > 0) {
      }
      Sleep(hold_ms);
      h.reset();
      Sleep(gap_ms);
    }
  } else {
    return 2;
  }
  return 0;
}
