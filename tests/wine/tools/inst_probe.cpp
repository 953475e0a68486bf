// inst_probe: what the installer scenarios need from inside Wine. Prints one JSON line (UTF-8).
//   run [--env NAME=VALUE] [--unset NAME] [--cwd DIR] [--timeout MS] -- EXE [ARG...]
//       starts EXE with an environment of our choosing (Wine resets LOCALAPPDATA, APPDATA and
//       USERPROFILE for processes started from Linux) and waits for it: {"exit": N}
//   box CAPTION TIMEOUT_MS ACTION     waits for a message box, describes it, then presses
//       ACTION (yes, no, ok, none): {"caption", "text", "buttons": [ids], "icon"}
//   lnk PATH                          reads a shortcut back with IShellLinkW::Load
//   reg KEY                           the values of an HKCU key, in order: [[name, type, data]]
//   procs                             the image names of the running processes
//   sleep MS                          does nothing for MS milliseconds (a stand-in program)
// Copied under another name and started with INST_PROBE_RECORD naming a file, it stands in for
// that program: it appends {"command_line", "work_dir"} to the file and stays INST_PROBE_HOLD ms.
// Any argument may be given as "x:" followed by the hex of its UTF-8 bytes, so that text outside
// ASCII reaches us unchanged whatever the Linux locale.
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <tlhelp32.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/installer_plan.h"
#include "win/utf_win.h"

namespace {

std::wstring decode_arg(const wchar_t* a) {
  std::wstring s(a);
  if (s.rfind(L"x:", 0) != 0) return s;
  std::string bytes;
  for (size_t i = 2; i + 1 < s.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(narrow(s.substr(i, 2)), nullptr, 16));
  }
  return widen(bytes);
}

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}
std::string json_string(const std::wstring& s) { return json_string(narrow(s)); }

void print_line(const std::string& s) {
  std::string line = s + "\n";
  DWORD wrote = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &wrote, nullptr);
}

int fail(const std::string& why) {
  print_line("{\"error\": " + json_string(why) + "}");
  return 2;
}

int cmd_run(const std::vector<std::wstring>& a) {
  std::wstring cwd;
  DWORD timeout = 120000;
  size_t i = 0;
  for (; i < a.size() && a[i] != L"--"; ++i) {
    if (i + 1 >= a.size()) return fail("option without value");
    const std::wstring& v = a[i + 1];
    if (a[i] == L"--env") {
      size_t eq = v.find(L'=');
      if (eq == std::wstring::npos) return fail("--env needs NAME=VALUE");
      SetEnvironmentVariableW(v.substr(0, eq).c_str(), v.substr(eq + 1).c_str());
    } else if (a[i] == L"--unset") {
      SetEnvironmentVariableW(v.c_str(), nullptr);
    } else if (a[i] == L"--cwd") {
      cwd = v;
    } else if (a[i] == L"--timeout") {
      timeout = static_cast<DWORD>(std::stoul(v));
    } else {
      return fail("unknown option " + narrow(a[i]));
    }
    ++i;
  }
  if (i + 1 >= a.size()) return fail("run needs -- EXE");
  const std::wstring exe = a[i + 1];
  std::vector<std::string> args;
  for (size_t k = i + 2; k < a.size(); ++k) args.push_back(narrow(a[k]));
  std::wstring line = widen(build_command_line(narrow(exe), args));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      cwd.empty() ? nullptr : cwd.c_str(), &si, &pi)) {
    return fail("CreateProcessW failed: " + std::to_string(GetLastError()));
  }
  CloseHandle(pi.hThread);
  DWORD w = WaitForSingleObject(pi.hProcess, timeout);
  DWORD code = 259;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  if (w != WAIT_OBJECT_0) return fail("timeout");
  print_line("{\"exit\": " + std::to_string(code) + "}");
  return 0;
}

struct BoxSearch {
  std::wstring caption;
  HWND found = nullptr;
};

BOOL CALLBACK find_box(HWND w, LPARAM lp) {
  auto* s = reinterpret_cast<BoxSearch*>(lp);
  wchar_t cls[64], title[512];
  if (!IsWindowVisible(w) || !GetClassNameW(w, cls, 64) || std::wstring(cls) != L"#32770") return TRUE;
  GetWindowTextW(w, title, 512);
  if (s->caption == title) {
    s->found = w;
    return FALSE;
  }
  return TRUE;
}

std::wstring window_text(HWND w) {
  int n = GetWindowTextLengthW(w);
  std::wstring s(static_cast<size_t>(n) + 1, L'\0');
  s.resize(static_cast<size_t>(GetWindowTextW(w, s.data(), n + 1)));
  return s;
}

// Icons of another process cannot be drawn from here, so the box's icon is read off the screen
// and compared with each standard icon drawn on the same background.
std::vector<DWORD> capture(HDC src, int x, int y, int w, int h, HICON draw_icon, COLORREF background) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  std::vector<DWORD> out;
  if (bmp) {
    HGDIOBJ old = SelectObject(dc, bmp);
    if (src) {
      BitBlt(dc, 0, 0, w, h, src, x, y, SRCCOPY);
    } else {
      HBRUSH brush = CreateSolidBrush(background);
      RECT r{0, 0, w, h};
      FillRect(dc, &r, brush);
      DeleteObject(brush);
      DrawIconEx(dc, 0, 0, draw_icon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
    }
    GdiFlush();
    out.assign(static_cast<DWORD*>(bits), static_cast<DWORD*>(bits) + w * h);
    for (DWORD& px : out) px &= 0xFFFFFF;
    SelectObject(dc, old);
    DeleteObject(bmp);
  }
  DeleteDC(dc);
  return out;
}

std::string icon_name(HWND icon_window) {
  RECT r;
  GetWindowRect(icon_window, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return "none";
  HDC screen = GetDC(nullptr);
  const std::vector<DWORD> seen = capture(screen, r.left, r.top, w, h, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (seen.empty()) return "unreadable";
  const DWORD corner = seen[0];
  const COLORREF background = RGB((corner >> 16) & 0xFF, (corner >> 8) & 0xFF, corner & 0xFF);
  const std::pair<const wchar_t*, const char*> known[] = {
      {IDI_QUESTION, "question"}, {IDI_WARNING, "warning"}, {IDI_INFORMATION, "information"}, {IDI_ERROR, "error"}};
  std::string best = "unknown";
  size_t best_diff = seen.size() / 20;  // within 5 % of the pixels, and the closest
  for (const auto& [id, name] : known) {
    const std::vector<DWORD> mine = capture(nullptr, 0, 0, w, h, LoadIconW(nullptr, id), background);
    size_t diff = 0;
    for (size_t i = 0; i < mine.size(); ++i) diff += mine[i] != seen[i];
    if (diff <= best_diff) {
      best_diff = diff;
      best = name;
    }
  }
  return best;
}

int cmd_box(const std::vector<std::wstring>& a) {
  if (a.size() != 3) return fail("box CAPTION TIMEOUT_MS ACTION");
  BoxSearch s{a[0]};
  const DWORD deadline = GetTickCount() + static_cast<DWORD>(std::stoul(a[1]));
  while (true) {
    EnumWindows(find_box, reinterpret_cast<LPARAM>(&s));
    if (s.found) break;
    if (static_cast<LONG>(GetTickCount() - deadline) > 0) return fail("no box");
    Sleep(50);
  }
  Sleep(150);  // let the box finish laying itself out
  std::wstring text;
  std::string buttons, icon = "none";
  std::vector<std::pair<int, HWND>> button_windows;
  for (HWND c = GetWindow(s.found, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    wchar_t cls[64];
    GetClassNameW(c, cls, 64);
    if (!IsWindowVisible(c)) continue;
    if (lstrcmpiW(cls, L"Static") == 0) {
      if ((GetWindowLongW(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
        icon = icon_name(c);
      } else if (text.empty()) {
        text = window_text(c);
      }
    } else if (lstrcmpiW(cls, L"Button") == 0) {
      int id = GetDlgCtrlID(c);
      buttons += (buttons.empty() ? "" : ", ") + std::to_string(id);
      button_windows.emplace_back(id, c);
    }
  }
  print_line("{\"caption\": " + json_string(a[0]) + ", \"text\": " + json_string(text) + ", \"buttons\": [" +
             buttons + "], \"icon\": " + json_string(icon) + "}");
  int press = a[2] == L"yes" ? IDYES : a[2] == L"no" ? IDNO : a[2] == L"ok" ? IDOK : 0;
  for (const auto& [id, w] : button_windows) {
    if (id == press) PostMessageW(s.found, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(w));
  }
  return 0;
}

int cmd_lnk(const std::vector<std::wstring>& a) {
  if (a.size() != 1) return fail("lnk PATH");
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IShellLinkW* link = nullptr;
  IPersistFile* file = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link))) ||
      FAILED(link->QueryInterface(IID_PPV_ARGS(&file)))) {
    return fail("no shell link object");
  }
  if (FAILED(file->Load(a[0].c_str(), STGM_READ))) return fail("cannot load");
  wchar_t target[MAX_PATH * 4] = L"", args[1024] = L"", icon[MAX_PATH * 4] = L"", desc[1024] = L"",
                                dir[MAX_PATH * 4] = L"";
  int icon_index = -1;
  link->GetPath(target, MAX_PATH * 4, nullptr, SLGP_RAWPATH);
  link->GetArguments(args, 1024);
  link->GetIconLocation(icon, MAX_PATH * 4, &icon_index);
  link->GetDescription(desc, 1024);
  link->GetWorkingDirectory(dir, MAX_PATH * 4);
  print_line("{\"target\": " + json_string(std::wstring(target)) + ", \"arguments\": " +
             json_string(std::wstring(args)) + ", \"icon\": " + json_string(std::wstring(icon)) +
             ", \"icon_index\": " + std::to_string(icon_index) + ", \"description\": " +
             json_string(std::wstring(desc)) + ", \"work_dir\": " + json_string(std::wstring(dir)) + "}");
  file->Release();
  link->Release();
  return 0;
}

int cmd_reg(const std::vector<std::wstring>& a) {
  if (a.size() != 1) return fail("reg KEY (under HKCU)");
  HKEY key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, a[0].c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    print_line("null");
    return 0;
  }
  std::string out;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD name_len = 256, type = 0;
    BYTE data[8192];
    DWORD data_len = sizeof data;
    if (RegEnumValueW(key, i, name, &name_len, nullptr, &type, data, &data_len) != ERROR_SUCCESS) break;
    std::wstring text(reinterpret_cast<wchar_t*>(data), data_len / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    out += std::string(out.empty() ? "" : ", ") + "[" + json_string(std::wstring(name, name_len)) + ", " +
           std::to_string(type) + ", " + json_string(text) + "]";
  }
  RegCloseKey(key);
  print_line("[" + out + "]");
  return 0;
}

int cmd_procs() {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return fail("no snapshot");
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  std::string out;
  for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e)) {
    out += std::string(out.empty() ? "" : ", ") + json_string(std::wstring(e.szExeFile));
  }
  CloseHandle(snap);
  print_line("[" + out + "]");
  return 0;
}

}  // namespace

// Copied under another name (Parlora.exe, reg.exe...) and started with INST_PROBE_RECORD set,
// the probe stands in for that program: it appends how it was started to the record file.
bool standing_in() {
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring name(self, n);
  name = name.substr(name.find_last_of(L"\\/") + 1);
  return lstrcmpiW(name.c_str(), L"inst_probe.exe") != 0 && GetEnvironmentVariableW(L"INST_PROBE_RECORD", nullptr, 0);
}

int record_start() {
  wchar_t path[1024], hold[32], dir[1024];
  GetEnvironmentVariableW(L"INST_PROBE_RECORD", path, 1024);
  GetCurrentDirectoryW(1024, dir);
  const std::string json = "{\"command_line\": " + json_string(std::wstring(GetCommandLineW())) +
                           ", \"work_dir\": " + json_string(std::wstring(dir)) + "}\n";
  HANDLE f = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 3;
  DWORD wrote = 0;
  WriteFile(f, json.data(), static_cast<DWORD>(json.size()), &wrote, nullptr);
  CloseHandle(f);
  if (GetEnvironmentVariableW(L"INST_PROBE_HOLD", hold, 32)) Sleep(static_cast<DWORD>(_wtoi(hold)));
  return 0;
}

int wmain(int argc, wchar_t** argv) {
  if (standing_in()) return record_start();
  if (argc < 2) return fail("usage: inst_probe run|box|lnk|reg|procs|sleep ...");
  const std::wstring cmd = argv[1];
  std::vector<std::wstring> a;
  for (int i = 2; i < argc; ++i) a.push_back(decode_arg(argv[i]));
  try {
    if (cmd == L"run") return cmd_run(a);
    if (cmd == L"box") return cmd_box(a);
    if (cmd == L"lnk") return cmd_lnk(a);
    if (cmd == L"reg") return cmd_reg(a);
    if (cmd == L"procs") return cmd_procs();
    if (cmd == L"sleep" && a.size() == 1) {
      Sleep(static_cast<DWORD>(std::stoul(a[0])));
      return 0;
    }
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return fail("unknown command");
}
