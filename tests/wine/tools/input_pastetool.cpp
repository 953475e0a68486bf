// input_pastetool: the paste module driven from a scenario (the clipboard and the keyboard are
// the desktop's, so these checks run serialised with the other desktop scenarios).
//   set --file PATH        set_clipboard_text with the file's UTF-8 text; prints true/false
//   get                    get_clipboard_text; prints the text, exit 1 when there is none
//   hold --ms N            keeps the clipboard open for N ms (as a busy program would); prints
//                          "held" once it has it
//   paste --file PATH --target T|--no-target [--restore] [--copy-after PATH] [--linger MS]
//                          paste_text; prints Done / KeysNotSent / ClipboardFailed and the
//                          milliseconds it took, and on stderr the steps it took ("steps:"
//                          then "sleep MS", "foreground", "ctrl+v", comma-separated); --copy-after puts that file's text on the
//                          clipboard 150 ms later (once the target has pasted, before the
//                          300 ms restore check); --linger keeps the process (and its restore
//                          thread) alive that long (default 1000)
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>

#include "win/paste_win.h"
#include "win/unique_win.h"
#include "win/utf_win.h"

namespace {

void out(const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fflush(stdout);
}

std::optional<std::string> read_file(const std::wstring& path) {
  UniqueHandle f = make_unique_handle(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!f) return std::nullopt;
  std::string data;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(f.get(), buf, sizeof buf, &got, nullptr) && got > 0) data.append(buf, got);
  return data;
}

const char* result_name(PasteResult r) {
  switch (r) {
    case PasteResult::Done: return "Done";
    case PasteResult::KeysNotSent: return "KeysNotSent";
    case PasteResult::TargetNotInFront: return "TargetNotInFront";
    default: return "ClipboardFailed";
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::wstring cmd = argv[1];
  std::optional<std::string> text, copy_after, target;
  bool restore = false;
  int linger_ms = 1000;
  for (int i = 2; i < argc; ++i) {
    std::wstring a = argv[i];
    auto next = [&]() -> std::wstring { return i + 1 < argc ? argv[++i] : L""; };
    if (a == L"--file") text = read_file(next());
    else if (a == L"--copy-after") copy_after = read_file(next());
    else if (a == L"--target") target = narrow(next());
    else if (a == L"--no-target") target.reset();
    else if (a == L"--restore") restore = true;
    else if (a == L"--linger") linger_ms = std::stoi(next());
  }
  if (cmd == L"set") {
    if (!text) return 2;
    bool ok = set_clipboard_text(*text);
    out(ok ? "true" : "false");
    return ok ? 0 : 1;
  }
  if (cmd == L"get") {
    auto t = get_clipboard_text();
    if (!t) return 1;
    out(*t);
    return 0;
  }
  if (cmd == L"hold") {
    int ms = 0;
    for (int i = 2; i + 1 < argc; ++i)
      if (std::wstring(argv[i]) == L"--ms") ms = std::stoi(argv[i + 1]);
    UniqueWindow owner(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr));
    if (!OpenClipboard(owner.get())) return 3;
    out("held\n");
    Sleep(static_cast<DWORD>(ms));
    CloseClipboard();
    return 0;
  }
  if (cmd == L"paste") {
    if (!text) return 2;
    // paste_text's own run, with each step written down on its way.
    PasteOps ops = system_paste_ops();
    std::string steps;
    auto step = [&steps](const std::string& s) { steps += (steps.empty() ? "" : ", ") + s; };
    ops.sleep_ms = [&step, sleep = ops.sleep_ms](int ms) {
      step("sleep " + std::to_string(ms));
      sleep(ms);
    };
    ops.set_foreground = [&step, set = ops.set_foreground](uint64_t handle) {
      step("foreground");
      set(handle);
    };
    ops.send_ctrl_v = [&step, send = ops.send_ctrl_v] {
      step("ctrl+v");
      return send();
    };
    auto t0 = std::chrono::steady_clock::now();
    PasteResult r = run_paste(*text, target, restore, ops);
    std::fputs(("steps: " + steps + "\n").c_str(), stderr);
    std::fflush(stderr);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    if (copy_after) {
      Sleep(150);
      set_clipboard_text(*copy_after);
    }
    out(std::string(result_name(r)) + " " + std::to_string(ms) + "\n");
    Sleep(linger_ms);
    return 0;
  }
  return 2;
}
