// The paste that follows a successful transcription, apart from Win32: which window to bring
// back, whether the keys may go, whether there is a former clipboard text to put back, and
// whether the restore may still happen. The notification texts, the preview cut and the log form of the text are
// the event loop's (core/event_loop.h).
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/event_loop.h"

constexpr int PASTE_CLIPBOARD_WAIT_MS = 80;   // after setting the clipboard
constexpr int PASTE_FOCUS_WAIT_MS = 50;       // after bringing the target window to the front
constexpr int CLIPBOARD_RESTORE_DELAY_MS = 300;

// The target window's handle: an optional leading "+", then decimal digits only, no overflow.
std::optional<uint64_t> parse_target_window(std::string_view text);

// The former clipboard text worth putting back: the read succeeded, it is not empty and it is
// not already the dictated text.
std::optional<std::string> former_clipboard_text(const std::optional<std::string>& read,
                                                 std::string_view dictated);

// The restore goes ahead only while the clipboard still holds exactly the dictated text.
bool clipboard_restore_wanted(const std::optional<std::string>& clipboard_now, std::string_view dictated);

// A window a dictation may be typed into: a real window of another program. Our own windows
// (the tray menu, the settings window) and the shell's taskbar, tray overflow and desktop
// (Shell_TrayWnd, NotifyIconOverflowWindow, Progman, WorkerW) are not: Ctrl+V there pastes
// nowhere useful while we would report the text as inserted. Used at record start and, when
// there is no target, at paste time.
bool window_takes_dictation(const ForegroundWindowFacts& window, uint32_t own_process_id);

// Ctrl+V may go only to the target itself or, without one (absent or unreadable), to a window
// that window_takes_dictation: a closed target, or one the foreground lock kept behind, would
// hand the text to whatever window is in front (or to our own menu or settings window).
bool paste_keys_allowed(std::optional<uint64_t> target, const std::optional<ForegroundWindowFacts>& in_front,
                        uint32_t own_process_id);

// The system's side of the paste, so that the whole flow runs the same natively.
struct PasteOps {
  std::function<std::optional<std::string>()> get_clipboard_text;
  std::function<bool(const std::string&)> set_clipboard_text;
  std::function<void(int ms)> sleep_ms;
  std::function<void(uint64_t handle)> set_foreground;  // its result is not looked at
  std::function<std::optional<ForegroundWindowFacts>()> window_in_front;  // the window in front, with its class
  std::function<bool()> send_ctrl_v;  // true when all four inputs were inserted
  std::function<void(std::string dictated, std::string former)> start_restore;
  uint32_t own_process_id = 0;
};

// The paste of a transcribed text: keeps the former clipboard text when `restore_clipboard` is
// on, puts the text on the clipboard, waits 80 ms, brings a readable target to the front and
// waits 50 ms, then sends Ctrl+V only when paste_keys_allowed; otherwise the text stays on the
// clipboard and nothing is restored. Starts the restore once the keys went out.
PasteResult run_paste(const std::string& text, const std::optional<std::string>& target_window,
                      bool restore_clipboard, const PasteOps& ops);
