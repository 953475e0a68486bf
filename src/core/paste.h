// The pure decisions of the paste that follows a successful transcription: which window to
// bring back, whether there is a former clipboard text to put back, and whether the restore
// may still happen. The notification texts, the preview cut and the log form of the text are
// the event loop's (core/event_loop.h).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
