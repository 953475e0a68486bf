#include "core/entry.h"

bool has_toggle(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (a == "--toggle") return true;
  return false;
}

EntryMode decide_mode(const std::vector<std::string>& args) {
  if (has_toggle(args)) return EntryMode::Toggle;
  if (args.size() > 1 && (args[1] == "--settings" || args[1] == "--dialog")) return EntryMode::Settings;
  return EntryMode::Tray;
}

std::optional<std::string> settings_tab_argument(const std::vector<std::string>& args) {
  if (args.size() > 2) return args[2];
  return std::nullopt;
}

namespace {
// The tray start-up of toggle and tray mode. The mutex closes the window between a failed probe
// and the pipe server's first instance: of two starts at the same moment only one becomes the
// tray instance; the other hands its command to it (the client waits up to 2 s while the mutex
// is held) and otherwise ends quietly.
int start_tray(const EntryOps& ops, bool pending_toggle) {
  if (!ops.acquire_instance()) {
    const char* command = pending_toggle ? "toggle" : "already_running";
    if (ops.send_pipe_command(command)) ops.print_line(pending_toggle ? LINE_TOGGLE_SENT : LINE_ALREADY_RUNNING);
    return 0;
  }
  ops.run_tray(pending_toggle);
  return 0;
}
}  // namespace

int run_entry(const std::vector<std::string>& args, const EntryOps& ops) {
  switch (decide_mode(args)) {
    case EntryMode::Toggle:
      if (ops.send_pipe_command("toggle")) {
        ops.print_line(LINE_TOGGLE_SENT);
        return 0;
      }
      return start_tray(ops, true);
    case EntryMode::Settings:
      if (ops.focus_settings_window()) {
        ops.print_line(LINE_SETTINGS_FOCUSED);
        return 0;
      }
      // "--dialog" is how the tray instance starts this process: never talk back to it.
      if (args[1] == "--settings" && ops.send_pipe_command("settings")) {
        ops.print_line(LINE_SETTINGS_SENT);
        return 0;
      }
      ops.run_settings_window(settings_tab_argument(args));
      return 0;
    case EntryMode::Tray:
      if (ops.send_pipe_command("already_running")) {
        ops.print_line(LINE_ALREADY_RUNNING);
        return 0;
      }
      return start_tray(ops, false);
  }
  return 0;
}
