// The clipboard and the synthetic Ctrl+V of the paste. set_clipboard_text is the program's one
// clipboard writer (paste, "Copier le dernier texte", restore, history tab); any thread.
#pragma once
#include <optional>
#include <string>

#include "core/event_loop.h"
#include "core/paste.h"

// True when the clipboard now holds `text` as CF_UNICODETEXT. An empty text returns false at
// once and leaves the clipboard alone. The calling thread's clipboard window (made once, kept
// for the thread's life) owns the clipboard afterwards: another program's EmptyClipboard then
// waits for that thread to handle its messages, as the event loop and the settings window do.
bool set_clipboard_text(const std::string& text);
// The clipboard's text; none when it holds no text or cannot be opened.
std::optional<std::string> get_clipboard_text();

// The window in front: its handle, process and class name; none when there is none.
std::optional<ForegroundWindowFacts> foreground_window_facts();

// The paste of a transcribed text (core/paste.h run_paste on Win32), on the event loop's thread
// (it waits 80 ms, and 50 ms more with a target window): keeps the former clipboard text when
// `restore_clipboard` is on, puts the text on the clipboard, brings `target_window` to the front,
// sends Ctrl+V only when the target (or, without one, a window that window_takes_dictation) is
// in front and, when the keys went out, starts the restore thread. The loop does the logging and
// notifications.
PasteResult paste_text(const std::string& text, const std::optional<std::string>& target_window,
                       bool restore_clipboard);

// The Win32 operations paste_text runs run_paste with (a test tool watches its steps through them).
PasteOps system_paste_ops();

// Thread body: after 300 ms, puts `former` back when the clipboard still holds `dictated`.
void restore_clipboard_later(std::string dictated, std::string former);
