// winprobe: the test harness's eyes and hands inside Wine. A console tool; every subcommand
// prints UTF-8 on stdout and exits 0 on success, 1 when the thing looked for is not there,
// 2 on a usage error and 3 when a Win32 call failed. Run `winprobe help` for the list.
#include <windows.h>
// tlhelp32.h needs the types of windows.h first.
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "win/unique_win.h"
#include "win/utf_win.h"

namespace {

// The commands return these codes and serve sends them in its reply, so scenarios depend on the
// numbers. run-with-env is the exception: once its program has started it returns that program's
// exit code, which may equal any of these.
constexpr int kFound = 0;
constexpr int kMissing = 1;
constexpr int kUsage = 2;
constexpr int kFailed = 3;

const char kUsageText[] =
    "usage: winprobe COMMAND ...\n"
    "  find|wait [--class C] [--title T] [--contains T] [--pid P] [--visible] [--message]\n"
    "            [--timeout MS]        print the first matching top-level window (decimal HWND)\n"
    "  wait-gone (same filters) [--timeout MS]   exit 0 once no window matches\n"
    "  text HWND                        the window's text (WM_GETTEXT)\n"
    "  edittext HWND | (find filters) [--timeout MS]\n"
    "                                   the text of the window's first Edit/RichEdit child\n"
    "  windows [--all] [--message]      top-level (or message-only) windows, visible only\n"
    "                                   unless --all:\n"
    "                                   hwnd pid visible left top right bottom class title (tabs)\n"
    "  children HWND                    child windows: hwnd visible class text (tabs)\n"
    "  rect HWND                        left top right bottom\n"
    "  pid HWND                         the window's process id\n"
    "  clip-get                         CF_UNICODETEXT on the clipboard (exit 1 when none)\n"
    "  clip-set TEXT | --file PATH      put UTF-8 text on the clipboard\n"
    "  clip-clear                       empty the clipboard\n"
    "  clip-seq                         the clipboard sequence number\n"
    "  focus HWND                       SW_RESTORE + SetForegroundWindow\n"
    "  foreground                       the foreground window (decimal HWND, 0 when none)\n"
    "  ps                               processes: pid parent image (tabs)\n"
    "  kill --pid P | --image NAME [--code N]   TerminateProcess (exit 1 when none matched)\n"
    "  env NAME                         the variable's value (exit 1 when unset)\n"
    "  run-with-env [--cwd DIR] [--pid-file PATH] NAME=VALUE... -- PROGRAM ARGS...\n"
    "                                   run PROGRAM with those variables (NAME= unsets), wait,\n"
    "                                   exit with its exit code; it writes to our stdout\n"
    "  post HWND MSG WPARAM LPARAM      PostMessageW (numbers decimal or 0x hex)\n"
    "  send HWND MSG WPARAM LPARAM      SendMessageTimeoutW, prints the result\n"
    "  serve                            run commands read from stdin (see cmd_serve)\n";

// In serve mode the output of each command is collected here instead of written at once.
std::string* g_out = nullptr;
// Both pointers are null outside serve mode. cmd_serve points them at its own local strings for
// the length of one command and then clears them, so no command may keep them.
std::string* g_err = nullptr;

// Writes straight to the console or pipe and ignores g_out, which is why cmd_serve can use it to
// send the finished reply.
void write_raw(const std::string& s) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 0;
  size_t done = 0;
  while (done < s.size()) {
    // The cap of 1 MiB keeps the size within a DWORD. 2.5 MiB of output goes out in at least three
    // writes: 1, 1 and 0.5 MiB.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(s.size() - done, 1 << 20));
    // A write that succeeds with zero bytes also ends the loop, since done would not move and the
    // loop would never finish.
    if (!WriteFile(out, s.data() + done, chunk, &written, nullptr) || written == 0) return;
    done += written;
  }
}

// Commands print their results through here and never call write_raw themselves, so the same code
// works from the command line and inside serve.
void write_out(const std::string& s) {
  if (g_out != nullptr) {
    *g_out += s;
    return;
  }
  write_raw(s);
}

void write_err(const std::string& s) {
  if (g_err != nullptr) {
    *g_err += s;
    return;
  }
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  WriteFile(err, s.data(), static_cast<DWORD>(s.size()), &written, nullptr);
}

// Returns the exit code so that a command can report and leave in one statement: return
// usage(...).
int usage(const std::string& why) {
  write_err("winprobe: " + why + "\n");
  write_err(kUsageText);
  return kUsage;
}

int failed(const std::string& what) {
  // The error number is read here, not passed in, so call this right after the failing call,
  // before another Win32 call can replace the last error.
  write_err("winprobe: " + what + " failed, error " + std::to_string(GetLastError()) + "\n");
  return kFailed;
}

// Accepts the string only when the number runs to its very end. Base 0 lets the prefix choose:
// "16" and "0x10" both give 16, while "010" is octal and gives 8.
bool parse_number(const std::wstring& s, unsigned long long& out) {
  if (s.empty()) return false;
  wchar_t* end = nullptr;
  const bool negative = s[0] == L'-';
  out = std::wcstoull(s.c_str() + (negative ? 1 : 0), &end, 0);
  if (end == nullptr || *end != L'\0') return false;
  // Negative input becomes its two's complement, so "-1" has all bits set and casts to an LPARAM
  // of -1.
  if (negative) out = static_cast<unsigned long long>(-static_cast<long long>(out));
  return true;
}

// Reads back what hwnd_text prints. It checks the syntax only; whether the window still exists is
// for the caller to ask with IsWindow.
bool parse_hwnd(const std::wstring& s, HWND& out) {
  unsigned long long v = 0;
  if (!parse_number(s, v)) return false;
  out = reinterpret_cast<HWND>(static_cast<uintptr_t>(v));
  return true;
}

std::string hwnd_text(HWND h) { return std::to_string(reinterpret_cast<uintptr_t>(h)); }

std::wstring class_of(HWND h) {
  wchar_t buf[256] = {};
  const int n = GetClassNameW(h, buf, 256);
  // GetClassNameW returns 0 when it fails, for example because the window has just gone. The
  // result is then an empty string, not an error.
  return std::wstring(buf, n > 0 ? n : 0);
}

// WM_GETTEXT with a timeout, so a hung window cannot hang the probe.
bool window_text(HWND h, std::wstring& out) {
  // The length is asked for first to size the buffer, then the text. Each request may wait up to 5
  // seconds, and on failure out is left as it was.
  DWORD_PTR len = 0;
  if (!SendMessageTimeoutW(h, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &len)) return false;
  // WM_GETTEXT counts the terminator in the buffer size, so a length of 5 gives a buffer of 7:
  // five characters, the terminator and one spare.
  std::vector<wchar_t> buf(len + 2, L'\0');
  DWORD_PTR got = 0;
  if (!SendMessageTimeoutW(h, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()),
                           SMTO_ABORTIFHUNG, 5000, &got))
    return false;
  // The count comes from the other window's procedure, so it is limited to the buffer before
  // anything is copied.
  out.assign(buf.data(), std::min<size_t>(got, buf.size()));
  return true;
}

bool iequals(const std::wstring& a, const std::wstring& b) {
  // An ordinal comparison ignores case without depending on the locale. It serves for window
  // classes and image names, which Windows also matches without regard to case.
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Search conditions that must all hold together. The has_ flags are separate from the values so
// that an empty value can be asked for: --title "" matches windows whose title is empty.
struct Filter {
  bool has_class = false, has_title = false, has_contains = false, has_pid = false;
  bool visible_only = false, message_only = false;
  std::wstring cls, title, contains;
  DWORD pid = 0;
  DWORD timeout_ms = 0;

  // Visibility and message-only merely narrow a search, so they do not count here. The commands
  // refuse a filter for which this is false, because it would match nearly any window.
  bool any() const { return has_class || has_title || has_contains || has_pid; }

  // The order matters for speed: the text test comes last because it sends messages to the
  // window's own thread and can wait for seconds.
  bool matches(HWND h) const {
    if (visible_only && !IsWindowVisible(h)) return false;
    if (has_class && !iequals(class_of(h), cls)) return false;
    if (has_pid) {
      DWORD p = 0;
      GetWindowThreadProcessId(h, &p);
      if (p != pid) return false;
    }
    if (has_title || has_contains) {
      std::wstring t;
      // A window that does not give its text in time counts as no match, even if its title would
      // have fitted.
      if (!window_text(h, t)) return false;
      if (has_title && t != title) return false;
      if (has_contains && t.find(contains) == std::wstring::npos) return false;
    }
    return true;
  }
};

// Parses find-style options from args[i...]; leaves unknown arguments in `rest`.
bool parse_filter(const std::vector<std::wstring>& args, size_t i, Filter& f,
                  std::vector<std::wstring>& rest, std::string& error) {
  // The caller passes the index of the first argument after the command name. An option given
  // twice keeps its last value.
  for (; i < args.size(); ++i) {
    const std::wstring& a = args[i];
    // Takes the argument after the current one and moves i past it, so the loop does not read it
    // again as an option. The reference a still names the option afterwards, which the --pid test
    // below relies on.
    auto value = [&](std::wstring& out) {
      if (i + 1 >= args.size()) {
        error = "missing value after " + narrow(a);
        return false;
      }
      out = args[++i];
      return true;
    };
    std::wstring v;
    if (a == L"--class") {
      if (!value(f.cls)) return false;
      f.has_class = true;
    } else if (a == L"--title") {
      if (!value(f.title)) return false;
      f.has_title = true;
    } else if (a == L"--contains") {
      if (!value(f.contains)) return false;
      f.has_contains = true;
    } else if (a == L"--pid" || a == L"--timeout") {
      unsigned long long n = 0;
      if (!value(v) || !parse_number(v, n)) {
        // A missing value has already set its own message; only a value that is there but is not a
        // number gets this one.
        if (error.empty()) error = "bad number after " + narrow(a);
        return false;
      }
      if (a == L"--pid") {
        f.pid = static_cast<DWORD>(n);
        f.has_pid = true;
      } else {
        f.timeout_ms = static_cast<DWORD>(n);
      }
    } else if (a == L"--visible") {
      f.visible_only = true;
    } else if (a == L"--message") {
      f.message_only = true;
    } else {
      rest.push_back(a);
    }
  }
  return true;
}

std::vector<HWND> top_level_windows() {
  std::vector<HWND> out;
  // The Windows callback cannot carry captures, so the vector travels through the LPARAM.
  // Returning TRUE keeps the enumeration going.
  EnumWindows(
      [](HWND h, LPARAM p) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&out));
  return out;
}

std::vector<HWND> message_only_windows() {
  std::vector<HWND> out;
  HWND h = nullptr;
  // EnumWindows does not report message-only windows, so they are walked one by one, each search
  // starting after the last one found. The cap ends the walk even if windows change places while
  // it runs.
  while ((h = FindWindowExW(HWND_MESSAGE, h, nullptr, nullptr)) != nullptr && out.size() < 10000)
    out.push_back(h);
  return out;
}

// Lists the windows afresh on each call, so a polling caller sees new ones. When several match,
// the first in enumeration order wins.
HWND find_once(const Filter& f) {
  for (HWND h : f.message_only ? message_only_windows() : top_level_windows())
    if (f.matches(h)) return h;
  return nullptr;
}

// Polls until a window matches (or, for `gone`, until none does) or the timeout passes.
HWND find_wait(const Filter& f, bool& ok, bool gone = false) {
  const ULONGLONG end = GetTickCount64() + f.timeout_ms;
  for (;;) {
    HWND h = find_once(f);
    // One test serves both waits: with gone false it succeeds when a window was found, with gone
    // true when none was.
    if ((h != nullptr) != gone) {
      ok = true;
      return h;
    }
    // The deadline is checked after a search, so a timeout of 0 still looks once. That is how find
    // works, while wait and wait-gone default to 10000 ms.
    if (GetTickCount64() >= end) {
      ok = false;
      return h;
    }
    Sleep(50);
  }
}

int cmd_find(const std::vector<std::wstring>& args, DWORD default_timeout, bool gone) {
  Filter f;
  // Set before parsing, so that --timeout on the command line replaces the default of the command.
  f.timeout_ms = default_timeout;
  std::vector<std::wstring> rest;
  std::string error;
  if (!parse_filter(args, 2, f, rest, error)) return usage(error);
  if (!rest.empty()) return usage("unknown argument " + narrow(rest[0]));
  if (!f.any()) return usage("give --class, --title, --contains or --pid");
  bool ok = false;
  HWND h = find_wait(f, ok, gone);
  // wait-gone prints nothing on success, as there is no window left to name.
  if (!gone && ok) write_out(hwnd_text(h) + "\n");
  return ok ? kFound : kMissing;
}

int cmd_text(const std::vector<std::wstring>& args) {
  HWND h = nullptr;
  // The arguments keep the program name at 0 and the command at 1, so a size of 3 means exactly
  // one operand. The other commands count in the same way.
  if (args.size() != 3 || !parse_hwnd(args[2], h)) return usage("text HWND");
  if (!IsWindow(h)) return kMissing;
  std::wstring t;
  if (!window_text(h, t)) return failed("WM_GETTEXT");
  // No newline is added, so the output is exactly the window's text.
  write_out(narrow(t));
  return kFound;
}

HWND find_edit_child(HWND parent) {
  struct Search {
    HWND found = nullptr;
  } s;
  // EnumChildWindows also visits children of children, so an edit control nested in a panel is
  // found. Returning FALSE stops at the first hit.
  EnumChildWindows(
      parent,
      [](HWND h, LPARAM p) -> BOOL {
        const std::wstring c = class_of(h);
        // Rich edit classes carry a version in their name, such as RichEdit20W or RICHEDIT50W, so
        // a prefix is compared. That comparison is case-sensitive, hence the two spellings.
        if (iequals(c, L"Edit") || c.rfind(L"RichEdit", 0) == 0 || c.rfind(L"RICHEDIT", 0) == 0) {
          reinterpret_cast<Search*>(p)->found = h;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

int cmd_edittext(const std::vector<std::wstring>& args) {
  HWND top = nullptr;
  // A single argument that parses as a number is a window handle; anything else is read as find
  // options.
  if (args.size() == 3 && parse_hwnd(args[2], top)) {
    if (!IsWindow(top)) return kMissing;
  } else {
    Filter f;
    std::vector<std::wstring> rest;
    std::string error;
    if (!parse_filter(args, 2, f, rest, error)) return usage(error);
    if (!rest.empty()) return usage("unknown argument " + narrow(rest[0]));
    if (!f.any()) return usage("edittext HWND | --class C | --title T");
    bool ok = false;
    // The filter's own timeout starts at 0, so this looks once unless --timeout was given.
    top = find_wait(f, ok);
    if (!ok) return kMissing;
  }
  // The window found may itself be an edit control, in which case its children are not searched.
  HWND edit = iequals(class_of(top), L"Edit") ? top : find_edit_child(top);
  if (edit == nullptr) return kMissing;
  std::wstring t;
  if (!window_text(edit, t)) return failed("WM_GETTEXT");
  write_out(narrow(t));
  return kFound;
}

// Tabs separate the columns and newlines the rows in the listings, so either one inside a title
// would break a reader that splits on them.
std::string one_line(const std::wstring& s) {
  std::wstring t = s;
  for (wchar_t& c : t)
    if (c == L'\t' || c == L'\n' || c == L'\r') c = L' ';
  return narrow(t);
}

int cmd_windows(const std::vector<std::wstring>& args) {
  bool all = false, message = false;
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == L"--all")
      all = true;
    else if (args[i] == L"--message")
      message = all = true;  // message-only windows are never visible
    else
      return usage("windows [--all] [--message]");
  }
  std::string out;
  for (HWND h : message ? message_only_windows() : top_level_windows()) {
    const bool visible = IsWindowVisible(h) != FALSE;
    if (!all && !visible) continue;
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    RECT r{};
    GetWindowRect(h, &r);
    std::wstring title;
    // The result is ignored on purpose: a window that does not answer still gets its row, with an
    // empty title.
    window_text(h, title);
    out += hwnd_text(h) + "\t" + std::to_string(pid) + "\t" + (visible ? "1" : "0") + "\t" +
           std::to_string(r.left) + "\t" + std::to_string(r.top) + "\t" +
           std::to_string(r.right) + "\t" + std::to_string(r.bottom) + "\t" +
           one_line(class_of(h)) + "\t" + one_line(title) + "\n";
  }
  write_out(out);
  return kFound;
}

int cmd_children(const std::vector<std::wstring>& args) {
  HWND parent = nullptr;
  if (args.size() != 3 || !parse_hwnd(args[2], parent)) return usage("children HWND");
  if (!IsWindow(parent)) return kMissing;
  std::vector<HWND> kids;
  // The list is flat: grandchildren appear in it too, with nothing to show their depth.
  EnumChildWindows(
      parent,
      [](HWND h, LPARAM p) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&kids));
  std::string out;
  for (HWND h : kids) {
    std::wstring text;
    window_text(h, text);
    out += hwnd_text(h) + "\t" + (IsWindowVisible(h) ? "1" : "0") + "\t" + one_line(class_of(h)) +
           "\t" + one_line(text) + "\n";
  }
  write_out(out);
  return kFound;
}

int cmd_rect(const std::vector<std::wstring>& args) {
  HWND h = nullptr;
  if (args.size() != 3 || !parse_hwnd(args[2], h)) return usage("rect HWND");
  RECT r{};
  // Checked apart from the call below so that a window that no longer exists gives exit code 1,
  // and 3 is left for a real failure.
  if (!IsWindow(h)) return kMissing;
  if (!GetWindowRect(h, &r)) return failed("GetWindowRect");
  write_out(std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) +
            " " + std::to_string(r.bottom) + "\n");
  return kFound;
}

int cmd_pid(const std::vector<std::wstring>& args) {
  HWND h = nullptr;
  if (args.size() != 3 || !parse_hwnd(args[2], h)) return usage("pid HWND");
  if (!IsWindow(h)) return kMissing;
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  write_out(std::to_string(pid) + "\n");
  return kFound;
}

// Another process (the program under test, Wine's X11 clipboard bridge) may hold the
// clipboard for a moment: retry before giving up.
bool open_clipboard() {
  // 100 tries 20 ms apart make about 2 seconds. After true the caller must call CloseClipboard, or
  // other programs stay locked out.
  for (int i = 0; i < 100; ++i) {
    if (OpenClipboard(nullptr)) return true;
    Sleep(20);
  }
  return false;
}

int cmd_clip_get() {
  if (!open_clipboard()) return failed("OpenClipboard");
  int rc = kMissing;
  // The handle still belongs to the clipboard, so it is locked and unlocked but never freed.
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* p = static_cast<const wchar_t*>(GlobalLock(data))) {
      // The search for the terminator stops at the size of the block, in case the text has none: a
      // block of 12 bytes is read for at most 6 characters.
      const size_t cap = GlobalSize(data) / sizeof(wchar_t);
      write_out(narrow(std::wstring_view(p, wcsnlen(p, cap))));
      GlobalUnlock(data);
      rc = kFound;
    }
  }
  CloseClipboard();
  return rc;
}

bool read_file_utf8(const std::wstring& path, std::string& out) {
  // Only reading is shared, so the open fails while another process holds the file open for
  // writing.
  UniqueHandle f = make_unique_handle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                  nullptr, OPEN_EXISTING, 0, nullptr));
  if (!f) return false;
  char buf[65536];
  DWORD got = 0;
  out.clear();
  while (ReadFile(f.get(), buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
  return true;
}

int cmd_clip_set(const std::vector<std::wstring>& args) {
  std::wstring text;
  if (args.size() == 4 && args[2] == L"--file") {
    std::string bytes;
    if (!read_file_utf8(args[3], bytes)) return failed("reading " + narrow(args[3]));
    text = widen(bytes);
  } else if (args.size() == 3) {
    text = args[2];
  } else {
    return usage("clip-set TEXT | --file PATH");
  }
  // The terminator is part of CF_UNICODETEXT, so "abc" takes 4 characters, or 8 bytes.
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  // SetClipboardData needs movable memory. The block is filled before the clipboard is opened, so
  // the clipboard is held only briefly.
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (mem == nullptr) return failed("GlobalAlloc");
  void* p = GlobalLock(mem);
  memcpy(p, text.c_str(), bytes);
  GlobalUnlock(mem);
  if (!open_clipboard()) {
    // Until SetClipboardData succeeds the block is ours, so both failure paths free it.
    GlobalFree(mem);
    return failed("OpenClipboard");
  }
  // Removes the old content in every format, so that no stale one remains beside the new text.
  EmptyClipboard();
  if (SetClipboardData(CF_UNICODETEXT, mem) == nullptr) {
    // The message is made before the cleanup, whose calls could change the last error.
    const int rc = failed("SetClipboardData");
    GlobalFree(mem);
    CloseClipboard();
    return rc;
  }
  // The system owns the block from here on; freeing it would destroy the clipboard's content.
  CloseClipboard();
  return kFound;
}

int cmd_clip_clear() {
  if (!open_clipboard()) return failed("OpenClipboard");
  const BOOL ok = EmptyClipboard();
  CloseClipboard();
  return ok ? kFound : failed("EmptyClipboard");
}

int cmd_focus(const std::vector<std::wstring>& args) {
  HWND h = nullptr;
  if (args.size() != 3 || !parse_hwnd(args[2], h)) return usage("focus HWND");
  if (!IsWindow(h)) return kMissing;
  // Brings a minimized window back first. A maximized window also returns to its normal size.
  ShowWindow(h, SW_RESTORE);
  if (!SetForegroundWindow(h)) return failed("SetForegroundWindow");
  return kFound;
}

// The image is the bare file name without a folder, which is the form that kill --image compares
// with.
struct ProcessEntry {
  DWORD pid, parent;
  std::wstring image;
};

std::vector<ProcessEntry> processes() {
  std::vector<ProcessEntry> out;
  UniqueHandle snap = make_unique_handle(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snap) return out;
  PROCESSENTRY32W e{};
  // Process32FirstW fails unless the structure's size is filled in beforehand.
  e.dwSize = sizeof e;
  for (BOOL ok = Process32FirstW(snap.get(), &e); ok; ok = Process32NextW(snap.get(), &e))
    out.push_back({e.th32ProcessID, e.th32ParentProcessID, e.szExeFile});
  return out;
}

int cmd_ps() {
  std::string out;
  for (const ProcessEntry& p : processes())
    out += std::to_string(p.pid) + "\t" + std::to_string(p.parent) + "\t" + narrow(p.image) + "\n";
  write_out(out);
  return kFound;
}

int cmd_kill(const std::vector<std::wstring>& args) {
  bool by_pid = false, by_image = false;
  DWORD pid = 0;
  UINT code = 1;
  std::wstring image;
  for (size_t i = 2; i < args.size(); ++i) {
    unsigned long long n = 0;
    // A missing or unreadable number makes the condition false, so the argument falls through to
    // the usage error at the end of the chain.
    if (args[i] == L"--pid" && i + 1 < args.size() && parse_number(args[i + 1], n)) {
      pid = static_cast<DWORD>(n);
      by_pid = true;
      ++i;
    } else if (args[i] == L"--image" && i + 1 < args.size()) {
      image = args[++i];
      by_image = true;
    } else if (args[i] == L"--code" && i + 1 < args.size() && parse_number(args[i + 1], n)) {
      code = static_cast<UINT>(n);
      ++i;
    } else {
      return usage("kill --pid P | --image NAME [--code N]");
    }
  }
  // The two flags are equal when neither or both were given, and exactly one way of choosing is
  // allowed.
  if (by_pid == by_image) return usage("kill --pid P | --image NAME [--code N]");
  std::vector<DWORD> targets;
  if (by_pid) {
    targets.push_back(pid);
  } else {
    // Our own process is left out, so killing by winprobe's own image name cannot end this run
    // before it has reported.
    for (const ProcessEntry& p : processes())
      if (iequals(p.image, image) && p.pid != GetCurrentProcessId()) targets.push_back(p.pid);
  }
  int killed = 0;
  for (DWORD p : targets) {
    // SYNCHRONIZE is needed for the wait below. A process that cannot be opened is passed over and
    // not counted.
    UniqueHandle h(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, p));
    if (!h) continue;
    if (TerminateProcess(h.get(), code)) {
      // TerminateProcess returns before the process is really gone. Waiting up to 5 seconds lets
      // the next command find it ended.
      WaitForSingleObject(h.get(), 5000);
      ++killed;
    }
  }
  write_out(std::to_string(killed) + "\n");
  return killed > 0 ? kFound : kMissing;
}

int cmd_env(const std::vector<std::wstring>& args) {
  if (args.size() != 3) return usage("env NAME");
  // With no buffer the call returns the size including the terminator: 4 for "abc" and 1 for a
  // variable set to nothing, so 0 means unset.
  const DWORD n = GetEnvironmentVariableW(args[2].c_str(), nullptr, 0);
  if (n == 0) return kMissing;
  std::wstring v(n, L'\0');
  const DWORD got = GetEnvironmentVariableW(args[2].c_str(), v.data(), n);
  // The second call returns the length without the terminator, so this cuts off the extra
  // character.
  v.resize(got);
  write_out(narrow(v) + "\n");
  return kFound;
}

// Quotes one argument so that CommandLineToArgvW (and the C runtime) read it back unchanged.
std::wstring quote_arg(const std::wstring& a) {
  // An empty argument must be quoted too, or it would vanish from the command line and shift those
  // after it.
  if (!a.empty() && a.find_first_of(L" \t\n\v\"") == std::wstring::npos) return a;
  std::wstring out = L"\"";
  // Backslashes are held back, because how they are written depends on what follows them.
  size_t backslashes = 0;
  for (wchar_t c : a) {
    if (c == L'\\') {
      ++backslashes;
    } else if (c == L'"') {
      // Before a quote each backslash is doubled and one more escapes the quote itself, so one
      // backslash and a quote become three backslashes and a quote.
      out.append(backslashes * 2 + 1, L'\\');
      out += c;
      backslashes = 0;
    } else {
      // Before any other character backslashes stand for themselves, so paths keep their single
      // ones.
      out.append(backslashes, L'\\');
      out += c;
      backslashes = 0;
    }
  }
  // The closing quote follows directly, so trailing backslashes are doubled; otherwise the last
  // one would escape it and the argument would run on.
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

int cmd_run_with_env(const std::vector<std::wstring>& args) {
  size_t i = 2;
  std::wstring cwd, pid_file;
  for (; i < args.size() && args[i] != L"--"; ++i) {
    const std::wstring& a = args[i];
    if (a == L"--cwd" && i + 1 < args.size()) {
      cwd = args[++i];
      continue;
    }
    if (a == L"--pid-file" && i + 1 < args.size()) {
      pid_file = args[++i];
      continue;
    }
    // The first equals sign splits the pair, so A=b=c sets A to "b=c". An empty name is refused.
    const size_t eq = a.find(L'=');
    if (eq == std::wstring::npos || eq == 0) return usage("expected NAME=VALUE, got " + narrow(a));
    const std::wstring name = a.substr(0, eq), value = a.substr(eq + 1);
    // This changes our own environment, which the child inherits below. Failure is ignored for an
    // empty value, since removing a variable that is not set may report an error.
    if (!SetEnvironmentVariableW(name.c_str(), value.empty() ? nullptr : value.c_str()) &&
        !value.empty())
      return failed("SetEnvironmentVariableW " + narrow(name));
  }
  // The first -- ends the options and at least the program must follow it. A later -- is passed on
  // to the program.
  if (i >= args.size() || i + 1 >= args.size()) return usage("run-with-env ... -- PROGRAM ARGS");
  std::wstring cmdline;
  for (size_t k = i + 1; k < args.size(); ++k) {
    if (!cmdline.empty()) cmdline += L' ';
    cmdline += quote_arg(args[k]);
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  // Together with the inherited handles this lets the program read and write our own streams
  // directly, without passing through write_out.
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  // The program is taken from the start of the command line, since no application name is given.
  // CreateProcessW may write into that buffer, so it has to be modifiable.
  if (!CreateProcessW(nullptr, cmdline.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                      nullptr, cwd.empty() ? nullptr : cwd.c_str(), &si, &pi))
    return failed("CreateProcessW " + narrow(cmdline));
  UniqueHandle process(pi.hProcess), thread(pi.hThread);
  // Written before the wait, so that another process can learn the id while the program is still
  // running. If the file cannot be created, the run goes on without it.
  if (!pid_file.empty()) {
    UniqueHandle f = make_unique_handle(CreateFileW(pid_file.c_str(), GENERIC_WRITE, 0, nullptr,
                                                    CREATE_ALWAYS, 0, nullptr));
    if (f) {
      const std::string text = std::to_string(pi.dwProcessId) + "\n";
      DWORD written = 0;
      WriteFile(f.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
  }
  WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  return static_cast<int>(code);
}

int cmd_message(const std::vector<std::wstring>& args, bool send) {
  HWND h = nullptr;
  unsigned long long msg = 0, wp = 0, lp = 0;
  if (args.size() != 6 || !parse_hwnd(args[2], h) || !parse_number(args[3], msg) ||
      !parse_number(args[4], wp) || !parse_number(args[5], lp))
    return usage(send ? "send HWND MSG WPARAM LPARAM" : "post HWND MSG WPARAM LPARAM");
  if (!IsWindow(h)) return kMissing;
  // Posting only puts the message in the queue, so success does not mean that the window has
  // handled it. Sending waits for the answer, up to 5 seconds.
  if (!send) {
    if (!PostMessageW(h, static_cast<UINT>(msg), static_cast<WPARAM>(wp), static_cast<LPARAM>(lp)))
      return failed("PostMessageW");
    return kFound;
  }
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(h, static_cast<UINT>(msg), static_cast<WPARAM>(wp),
                           static_cast<LPARAM>(lp), SMTO_ABORTIFHUNG, 5000, &result))
    return failed("SendMessageTimeoutW");
  // Printed as a signed number, so in a 64-bit build a result of -1 shows as -1.
  write_out(std::to_string(static_cast<long long>(result)) + "\n");
  return kFound;
}

// Declared ahead because cmd_serve calls dispatch, while dispatch needs all the commands above its
// own body.
int dispatch(const std::vector<std::wstring>& args);

// Buffered reads from stdin for serve mode.
class InputReader {
 public:
  // The handle is borrowed and never closed here.
  explicit InputReader(HANDLE h) : h_(h) {}

  // Returns the line without its newline. If the input ends first it returns false, and an
  // unfinished last line does not count.
  bool line(std::string& out) {
    out.clear();
    for (;;) {
      if (pos_ == buf_.size() && !fill()) return false;
      const size_t nl = buf_.find('\n', pos_);
      if (nl != std::string::npos) {
        out.append(buf_, pos_, nl - pos_);
        pos_ = nl + 1;
        return true;
      }
      // No newline in what is left, so keep it all and read on; a line may span several reads.
      out.append(buf_, pos_, std::string::npos);
      pos_ = buf_.size();
    }
  }

  // Takes exactly n bytes, whatever they are, newlines included. With 3 bytes buffered and 5
  // wanted it takes 3, refills and takes 2. For n = 0 it succeeds without reading.
  bool bytes(size_t n, std::string& out) {
    out.clear();
    while (out.size() < n) {
      if (pos_ == buf_.size() && !fill()) return false;
      const size_t take = std::min(n - out.size(), buf_.size() - pos_);
      out.append(buf_, pos_, take);
      pos_ += take;
    }
    return true;
  }

 private:
  // Replaces the buffer, so it may be called only when everything in it has been used, that is
  // when pos_ equals its size.
  bool fill() {
    char tmp[65536];
    DWORD got = 0;
    if (!ReadFile(h_, tmp, sizeof tmp, &got, nullptr) || got == 0) return false;
    buf_.assign(tmp, got);
    pos_ = 0;
    return true;
  }

  HANDLE h_;
  std::string buf_;
  size_t pos_ = 0;
};

// serve: runs many commands in one process, saving a Wine process start for each.
// Request: "<argc>\n" then per argument "<byte length>\n<UTF-8 bytes>".
// Reply: "<exit code> <stdout length> <stderr length>\n<stdout><stderr>". Ends at end of input.
int cmd_serve() {
  // One reader serves the whole session, because it may already hold bytes of the next request; a
  // new one for each request would lose them.
  InputReader in(GetStdHandle(STD_INPUT_HANDLE));
  std::string line, arg;
  for (;;) {
    if (!in.line(line)) return kFound;
    // As an example, the command "pid 123" arrives as 2, newline, 3, newline, pid, 3, newline,
    // 123, with nothing between an argument and the next length.
    const unsigned long count = std::strtoul(line.c_str(), nullptr, 10);
    std::vector<std::wstring> args{L"winprobe"};
    for (unsigned long i = 0; i < count; ++i) {
      // Input that ends in the middle of a request ends the session; the incomplete command is not
      // run and gets no reply.
      if (!in.line(line) || !in.bytes(std::strtoul(line.c_str(), nullptr, 10), arg)) return kFound;
      args.push_back(widen(arg));
    }
    std::string out, err;
    int rc = 0;
    g_out = &out;
    g_err = &err;
    // run-with-env would leave its variables set for later commands, and its program would write
    // into the reply stream and read from the requests.
    if (args.size() >= 2 && (args[1] == L"serve" || args[1] == L"run-with-env"))
      rc = usage(narrow(args[1]) + " cannot run inside serve");
    else
      rc = dispatch(args);
    // Cleared before out and err go out of scope, so the pointers never outlive the strings.
    g_out = g_err = nullptr;
    // The lengths count bytes, not characters, so the reader can split the two parts exactly.
    // Output of 123 and a newline gives the header "0 4 0".
    write_raw(std::to_string(rc) + " " + std::to_string(out.size()) + " " +
              std::to_string(err.size()) + "\n" + out + err);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::wstring> args(argv, argv + argc);
  // Handled here and not in dispatch, which therefore has no serve command of its own.
  if (args.size() >= 2 && args[1] == L"serve") return cmd_serve();
  return dispatch(args);
}

namespace {

int dispatch(const std::vector<std::wstring>& args) {
  if (args.size() < 2) return usage("no command");
  const std::wstring& c = args[1];
  if (c == L"find") return cmd_find(args, 0, false);
  if (c == L"wait") return cmd_find(args, 10000, false);
  if (c == L"wait-gone") return cmd_find(args, 10000, true);
  if (c == L"text") return cmd_text(args);
  if (c == L"edittext") return cmd_edittext(args);
  if (c == L"windows") return cmd_windows(args);
  if (c == L"children") return cmd_children(args);
  if (c == L"rect") return cmd_rect(args);
  if (c == L"pid") return cmd_pid(args);
  if (c == L"clip-get") return cmd_clip_get();
  if (c == L"clip-set") return cmd_clip_set(args);
  if (c == L"clip-clear") return cmd_clip_clear();
  // The number changes when the clipboard's content does, so comparing two readings shows a change
  // without opening the clipboard.
  if (c == L"clip-seq") {
    write_out(std::to_string(GetClipboardSequenceNumber()) + "\n");
    return kFound;
  }
  if (c == L"focus") return cmd_focus(args);
  if (c == L"foreground") {
    write_out(hwnd_text(GetForegroundWindow()) + "\n");
    return kFound;
  }
  if (c == L"ps") return cmd_ps();
  if (c == L"kill") return cmd_kill(args);
  if (c == L"env") return cmd_env(args);
  if (c == L"run-with-env") return cmd_run_with_env(args);
  if (c == L"post") return cmd_message(args, false);
  if (c == L"send") return cmd_message(args, true);
  if (c == L"help" || c == L"--help") {
    // Help that was asked for goes to stdout with exit code 0; after a mistake usage() prints the
    // same text to stderr with 2.
    write_out(kUsageText);
    return kFound;
  }
  return usage("unknown command " + narrow(c));
}

}  // namespace
