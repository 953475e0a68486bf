// Test tool: Parlora's settings window, the program's own window code and entry in the settings
// modes, with what the scenarios read compiled in. Parlora.exe has none of it: it writes nothing
// of what it shows anywhere, and no variable redirects its update check.
//   settings_window_host --dialog|--settings [tab]     as Parlora.exe in those modes
// Variables, each optional:
//   PARLORA_FRAME_LOG      a file: one JSON line appended per frame drawn (frame, pid, unix_ms,
//                          since_start_ms, draw_us, presented, events, queued, tab, theme, dirty,
//                          status, autostart, capturing, mic_test, dpi, width, height, mic_level)
//   PARLORA_FRAME_ITEMS    a file: what the last frame drew (the toolkit's trace: kind, visible
//                          text, rectangle in client px, enabled, selected), replaced after each
//                          frame, so that the scenarios click controls by their text
//   PARLORA_TEST_MANIFEST_URL  the update check asks this manifest (a local test server)
#include <windows.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/entry.h"
#include "ui/mic_test.h"
#include "ui/settings_system_win.h"
#include "win/app_win.h"
#include "win/cmdline_win.h"
#include "win/ipc_win.h"
#include "win/log_win.h"
#include "win/updates_win.h"
#include "win/utf_win.h"

namespace {

int64_t filetime_ms(const FILETIME& f) {
  const uint64_t t = (uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime;
  return int64_t(t / 10000) - 11644473600000LL;  // Unix epoch
}

class FrameLog {
 public:
  explicit FrameLog(const std::wstring& path) {
    file_ = _wfopen(path.c_str(), L"ab");
    FILETIME created{}, exited{}, kernel{}, user{};
    if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) created_ms_ = filetime_ms(created);
  }
  ~FrameLog() {
    if (file_) std::fclose(file_);
  }
  void write(const FrameFacts& f, const SettingsApp& app) {
    if (!file_) return;
    nlohmann::json line;
    line["frame"] = f.frame;
    line["pid"] = GetCurrentProcessId();
    line["draw_us"] = f.draw_us;
    line["presented"] = f.presented;
    line["events"] = f.events;
    line["queued"] = f.queued;
    line["tab"] = int(app.tab);
    line["theme"] = app.config.theme;
    line["dirty"] = app.dirty;
    line["status"] = app.status ? nlohmann::json(*app.status) : nlohmann::json();
    line["autostart"] = app.config.autostart;
    line["capturing"] = app.hotkey_capture.active;
    line["mic_test"] = app.microphone.test.has_value();
    line["dpi"] = f.dpi;
    line["width"] = f.width;
    line["height"] = f.height;
    line["mic_level"] = mic_test_level(app);
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    line["unix_ms"] = filetime_ms(now);
    line["since_start_ms"] = filetime_ms(now) - created_ms_;
    const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fflush(file_);
  }

 private:
  std::FILE* file_ = nullptr;
  int64_t created_ms_ = 0;
};

void write_items(const std::wstring& path, const std::vector<ui::TraceEntry>& trace) {
  static const char* const kinds[] = {"Label", "Button", "Checkbox", "Combo", "Selectable",
                                      "TextField", "Image", "Frame", "Custom"};
  nlohmann::json items = nlohmann::json::array();
  for (const ui::TraceEntry& e : trace)
    items.push_back({{"kind", kinds[int(e.kind)]}, {"text", e.text},
                     {"rect", {e.rect.Min.x, e.rect.Min.y, e.rect.Max.x, e.rect.Max.y}},
                     {"enabled", e.enabled}, {"selected", e.selected}});
  const std::string text = items.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const std::wstring tmp = path + L".tmp";
  if (std::FILE* f = _wfopen(tmp.c_str(), L"wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);  // readers see whole files
  }
}

std::wstring env_path(const wchar_t* name) {
  const std::optional<std::string> v = env_utf8(name);
  return v ? widen(*v) : std::wstring();
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  install_log_backend();
  if (auto url = env_utf8(L"PARLORA_TEST_MANIFEST_URL"); url && !url->empty())
    set_update_check_for_test_tool([u = *url] { return check_update_from(u); });

  const std::wstring log_path = env_path(L"PARLORA_FRAME_LOG"), items_path = env_path(L"PARLORA_FRAME_ITEMS");
  std::shared_ptr<FrameLog> log;
  if (!log_path.empty()) log = std::make_shared<FrameLog>(log_path);
  if (log || !items_path.empty()) {
    FrameObserver observer;
    observer.trace = !items_path.empty();
    observer.frame_drawn = [log, items_path](const FrameFacts& f, const SettingsApp& app,
                                             const std::vector<ui::TraceEntry>& trace) {
      if (log) log->write(f, app);
      if (!items_path.empty()) write_items(items_path, trace);
    };
    set_frame_observer_for_test_tool(std::move(observer));
  }

  // Parlora.exe's entry in the settings modes; the tray instance is not this tool's.
  EntryOps ops;
  ops.send_pipe_command = [](const std::string& c) { return send_pipe_command(c); };
  ops.focus_settings_window = [] { return focus_settings_window(); };
  ops.acquire_instance = [] { return false; };
  ops.print_line = [](const std::string& line) { print_stdout_line(line); };
  ops.run_settings_window = [](const std::optional<std::string>& tab) { run_settings_window(tab); };
  ops.run_tray = [](bool) { ExitProcess(2); };
  const std::vector<std::string> args = command_line_args();
  if (args.size() < 2 || (args[1] != "--dialog" && args[1] != "--settings")) return 2;
  return run_entry(args, ops);
}
