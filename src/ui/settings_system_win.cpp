#include "ui/settings_system_win.h"

#include <shellapi.h>
#include <GL/gl.h>

#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <system_error>

#include "core/cmdline.h"
#include "core/log.h"
#include "core/thread_start.h"
#include "ui/capture_listener_win.h"
#include "win/app_win.h"
#include "win/audio_win.h"
#include "win/config_win.h"
#include "win/fatal_win.h"
#include "win/file_win.h"
#include "win/history_win.h"
#include "win/ipc_win.h"
#include "win/paste_win.h"
#include "win/unique_win.h"
#include "win/updates_win.h"
#include "win/utf_win.h"

#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif

namespace {

UniqueHandle inheritable_copy(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
    return nullptr;
  return UniqueHandle(copy);
}

// Starts `program` with exactly the given standard handles inheritable (none at all when every
// one is null) and waits for it; `drain` runs while it runs (reads a captured output).
std::optional<int> run_child(const std::wstring& program, std::wstring command_line, HANDLE in, HANDLE out,
                             HANDLE err, DWORD flags, const std::function<void()>& drain,
                             std::vector<HANDLE*> close_after_start) {
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  std::vector<HANDLE> inherit;
  for (HANDLE h : {in, out, err})
    if (h && std::find(inherit.begin(), inherit.end(), h) == inherit.end()) inherit.push_back(h);

  std::vector<char> attr_buf;
  LPPROC_THREAD_ATTRIBUTE_LIST attrs = nullptr;
  if (!inherit.empty()) {
    si.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = in;
    si.StartupInfo.hStdOutput = out;
    si.StartupInfo.hStdError = err;
    // Only these handles reach the child, whatever else of ours happens to be inheritable.
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    attr_buf.resize(size);
    attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buf.data());
    if (InitializeProcThreadAttributeList(attrs, 1, 0, &size) &&
        UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit.data(),
                                  inherit.size() * sizeof(HANDLE), nullptr, nullptr)) {
      si.lpAttributeList = attrs;
      flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
  }
  PROCESS_INFORMATION pi{};
  // A start that fails for another reason than the program itself (Wine's new process not
  // completing its start on a starved machine) is tried twice more.
  BOOL started = FALSE;
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    if (attempt) Sleep(200);
    std::wstring line = command_line;  // CreateProcessW may write into it
    started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, inherit.empty() ? FALSE : TRUE, flags,
                             nullptr, nullptr, &si.StartupInfo, &pi);
    const DWORD error = started ? ERROR_SUCCESS : GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_ACCESS_DENIED ||
        error == ERROR_BAD_EXE_FORMAT)
      break;
  }
  if (si.lpAttributeList) DeleteProcThreadAttributeList(attrs);
  for (HANDLE* h : close_after_start) {
    if (*h) CloseHandle(*h);
    *h = nullptr;
  }
  if (!started) return std::nullopt;
  UniqueHandle process(pi.hProcess), thread(pi.hThread);
  if (drain) drain();
  WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  if (!GetExitCodeProcess(process.get(), &code)) return std::nullopt;
  return static_cast<int>(code);
}

}  // namespace

std::wstring system_program_path(const wchar_t* file_name) {
  std::wstring dir(MAX_PATH, L'\0');
  UINT n = GetSystemDirectoryW(dir.data(), static_cast<UINT>(dir.size()));
  if (n >= dir.size()) {
    dir.resize(n);
    n = GetSystemDirectoryW(dir.data(), static_cast<UINT>(dir.size()));
  }
  if (n == 0 || n >= dir.size()) return {};
  dir.resize(n);
  if (dir.back() != L'\\') dir += L'\\';
  return dir + file_name;
}

std::wstring child_command_line(const std::wstring& program, const std::vector<std::string>& args) {
  std::string line = quote_windows_arg(narrow(program));
  for (const std::string& a : args) line += " " + quote_windows_arg(a);
  return widen(line);
}

std::optional<int> run_system_reg(const std::vector<std::string>& args, bool capture_output) {
  const std::wstring reg = system_program_path(L"reg.exe");
  if (reg.empty()) return std::nullopt;
  const std::wstring line = child_command_line(reg, args);
  if (!capture_output) {
    UniqueHandle in = inheritable_copy(GetStdHandle(STD_INPUT_HANDLE));
    UniqueHandle out = inheritable_copy(GetStdHandle(STD_OUTPUT_HANDLE));
    UniqueHandle err = inheritable_copy(GetStdHandle(STD_ERROR_HANDLE));
    return run_child(reg, line, in.get(), out.get(), err.get(), 0, nullptr, {});
  }
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  UniqueHandle nul = make_unique_handle(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                                    OPEN_EXISTING, 0, nullptr));
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &sa, 0)) return std::nullopt;
  UniqueHandle reader(read_end);
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  // Our copy of the write end closes once the child has its own, so the read ends with it.
  auto drain = [&reader] {
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(reader.get(), buf, sizeof buf, &got, nullptr) && got > 0) {
    }
  };
  return run_child(reg, line, nul.get(), write_end, write_end, CREATE_NO_WINDOW, drain, {&write_end});
}

std::optional<std::string> executable_path_text() {
  const std::wstring path = own_exe_path();
  if (path.empty()) return std::nullopt;
  return narrow(path);
}

TextureId upload_texture(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0 || image.pixels.size() != size_t(image.width) * image.height * 4)
    return nullptr;
  GLuint tex = 0;
  glGenTextures(1, &tex);
  if (tex == 0) return nullptr;
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(image.width), static_cast<GLsizei>(image.height), 0,
               GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
  if (glGetError() != GL_NO_ERROR) {
    glDeleteTextures(1, &tex);
    return nullptr;
  }
  return reinterpret_cast<TextureId>(static_cast<intptr_t>(tex));
}

void settings_fatal(const std::string& message) {
  MessageBoxW(nullptr, widen(message).c_str(), L"Parlora", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  fatal_exit(message);
}

namespace {
std::function<UpdateCheckOutcome()>& test_tool_update_check() {
  static std::function<UpdateCheckOutcome()> check;
  return check;
}
const std::vector<std::string>& autostart_query() {
  static const std::vector<std::string> q = {"query", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                                             "/v", "Parlora"};
  return q;
}
}  // namespace

void set_update_check_for_test_tool(std::function<UpdateCheckOutcome()> check) {
  test_tool_update_check() = std::move(check);
}

RegQueryAhead start_autostart_query() {
  auto result = std::make_shared<std::promise<std::optional<int>>>();
  auto ahead = std::make_shared<std::future<std::optional<int>>>(result->get_future());
  try {
    start_detached(SMALL_STACK_BYTES, [result] { result->set_value(run_system_reg(autostart_query(), true)); });
  } catch (const std::system_error&) {
    return nullptr;  // the query then runs when it is asked for
  }
  return ahead;
}

void answer_autostart_query(SettingsSystem& sys, RegQueryAhead ahead) {
  if (!ahead) return;
  sys.run_reg = [ahead, run = sys.run_reg](const std::vector<std::string>& args, bool capture) {
    if (capture && ahead->valid() && args == autostart_query()) return ahead->get();
    return run(args, capture);
  };
}

SettingsSystem make_settings_system(HWND window, UINT wake_message) {
  SettingsSystem s;
  s.load_config = [] { return load_config(); };
  s.exe_path = [] { return executable_path_text(); };
  s.run_reg = [](const std::vector<std::string>& args, bool capture) { return run_system_reg(args, capture); };
  s.create_data_dir = []() -> std::optional<std::string> {
    if (auto e = create_folder_all(data_dir())) return e->text();
    return std::nullopt;
  };
  s.write_config = [](const Config& c) -> std::optional<std::string> {
    if (auto e = write_config_file(data_dir(), c)) return e->text();
    return std::nullopt;
  };
  s.send_pipe_command = [](std::string_view c) { return send_pipe_command(c); };

  s.load_history = [] { return load_history(); };
  s.remove_history_entry = [](const std::vector<HistoryEntry>& shown, size_t position) {
    return remove_history_entry(shown, position);
  };
  s.clear_history = [] { clear_history(); };

  s.set_clipboard_text = [](const std::string& t) { return set_clipboard_text(t); };
  s.get_clipboard_text = [] { return get_clipboard_text(); };
  s.open_with_default_app = [](const std::string& target) {
    ShellExecuteW(nullptr, L"open", widen(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  };

  s.log_file_path = [] { return narrow((data_dir() / LOG_FILE_NAME).wstring()); };
  s.file_exists = [](const std::string& path) {
    const DWORD attrs = GetFileAttributesW(widen(path).c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
  };
  s.write_log = [](std::string_view level, std::string_view message) { write_log(level, message); };

  s.list_models = [](const std::string& key, const std::string& url) { return list_models(key, url); };
  s.check_update = test_tool_update_check() ? test_tool_update_check() : [] { return check_update(); };
  s.list_input_devices = [] { return list_input_device_names(); };
  s.audio = &wasapi_backend();

  s.spawn = [](std::function<void()> body) {
    try {
      start_detached(LIBRARY_STACK_BYTES, std::move(body));  // WinHTTP, COM audio, hooks
    } catch (const std::system_error& e) {
      settings_fatal(std::string("Impossible de démarrer un thread : ") + e.what());
    }
  };
  s.wake = [window, wake_message] { PostMessageW(window, wake_message, 0, 0); };
  s.start_capture_listener = [spawn = s.spawn, wake = s.wake](Sender<std::string> tx,
                                                              std::shared_ptr<std::atomic<bool>> armed) {
    spawn([tx = std::move(tx), armed = std::move(armed), wake]() mutable {
      run_capture_listener(std::move(tx), std::move(armed), wake);
    });
  };
  s.fatal = [](const std::string& message) { settings_fatal(message); };
  return s;
}
