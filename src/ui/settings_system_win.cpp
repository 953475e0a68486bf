#include "ui/settings_system_win.h"

#include <shellapi.h>

#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <system_error>

#include "core/cmdline.h"
#include "core/log.h"
#include "core/thread_start.h"
#include "ui/autostart.h"
#include "ui/capture_listener_win.h"
#include "win/app_win.h"
#include "win/audio_win.h"
#include "win/config_win.h"
#include "win/fatal_win.h"
#include "win/file_win.h"
#include "win/history_win.h"
#include "win/ipc_win.h"
#include "win/paste_win.h"
#include "win/process_win.h"
#include "win/unique_win.h"
#include "win/updates_win.h"
#include "win/utf_win.h"

namespace {

UniqueHandle inheritable_copy(HANDLE h) {
  // GetStdHandle gives null when the process has no such handle and INVALID_HANDLE_VALUE on
  // failure; both become "no handle" for run_child.
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE copy = nullptr;
  // TRUE makes the copy inheritable, while the original handle keeps its own inheritance setting.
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

std::wstring child_command_line(const std::wstring& program, const std::vector<std::string>& args) {
  return widen(build_command_line(narrow(program), args));
}

std::optional<int> run_system_reg(const std::vector<std::string>& args, bool capture_output) {
  const std::wstring reg = system_program_path(L"reg.exe");
  if (reg.empty()) return std::nullopt;
  const std::wstring line = child_command_line(reg, args);
  if (!capture_output) {
    // These copies live until run_child returns, which is after the child has exited.
    UniqueHandle in = inheritable_copy(GetStdHandle(STD_INPUT_HANDLE));
    UniqueHandle out = inheritable_copy(GetStdHandle(STD_OUTPUT_HANDLE));
    UniqueHandle err = inheritable_copy(GetStdHandle(STD_ERROR_HANDLE));
    return run_child(reg, line, in.get(), out.get(), err.get(), 0, nullptr, {});
  }
  // Makes NUL and both pipe ends inheritable; the read end loses that again below, as it belongs
  // to this side alone.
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
    // Discards the data. ReadFile fails once the last write end is closed, which ends the loop.
    while (ReadFile(reader.get(), buf, sizeof buf, &got, nullptr) && got > 0) {
    }
  };
  // write_end stays a raw handle because run_child closes it on success and on failure alike; an
  // owning wrapper here would close it twice.
  return run_child(reg, line, nul.get(), write_end, write_end, CREATE_NO_WINDOW, drain, {&write_end});
}

std::optional<std::string> executable_path_text() {
  const std::wstring path = own_exe_path();
  if (path.empty()) return std::nullopt;
  return narrow(path);
}

void settings_fatal(const std::string& message) {
  stop_capture_listener();  // no hooks left set when the process ends
  MessageBoxW(nullptr, widen(message).c_str(), L"Parlora", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  fatal_exit(message);
}

namespace {
std::function<UpdateCheckOutcome()>& test_tool_update_check() {
  static std::function<UpdateCheckOutcome()> check;
  return check;
}
}  // namespace

void set_update_check_for_test_tool(std::function<UpdateCheckOutcome()> check) {
  test_tool_update_check() = std::move(check);
}

namespace {
FrameObserver& test_tool_frame_observer() {
  static FrameObserver observer;
  return observer;
}
}  // namespace

void set_frame_observer_for_test_tool(FrameObserver observer) { test_tool_frame_observer() = std::move(observer); }

const FrameObserver& frame_observer_for_test_tool() { return test_tool_frame_observer(); }

RegQueryAhead start_autostart_query() {
  auto result = std::make_shared<std::promise<std::optional<int>>>();
  auto ahead = std::make_shared<std::future<std::optional<int>>>(result->get_future());
  try {
    start_detached(SMALL_STACK_BYTES, [result] { result->set_value(run_system_reg(autostart_query_args(), true)); });
  } catch (const std::system_error&) {
    return nullptr;  // the query then runs when it is asked for
  }
  return ahead;
}

void answer_autostart_query(SettingsSystem& sys, RegQueryAhead ahead) {
  if (!ahead) return;
  sys.storage.run_reg = [ahead, run = sys.storage.run_reg](const std::vector<std::string>& args, bool capture) {
    if (capture && ahead->valid() && args == autostart_query_args()) return ahead->get();
    return run(args, capture);
  };
}

SettingsSystem make_settings_system(HWND window, UINT wake_message) {
  SettingsSystem s;
  s.storage.load_config = [] { return load_config_checked(); };
  s.storage.exe_path = [] { return executable_path_text(); };
  s.storage.run_reg = [](const std::vector<std::string>& args, bool capture) { return run_system_reg(args, capture); };
  s.storage.create_data_dir = []() -> std::optional<std::string> {
    if (auto e = create_folder_all(data_dir())) return e->text();
    return std::nullopt;
  };
  s.storage.write_config = [](const Config& c) -> std::optional<std::string> {
    if (auto e = write_config_file(data_dir(), c)) return e->text();
    return std::nullopt;
  };
  s.storage.send_pipe_command = [](std::string_view c) { return send_pipe_command(c); };

  s.storage.load_history = [] { return load_history(); };
  s.storage.remove_history_entry = [](const std::vector<HistoryEntry>& shown, size_t position) {
    std::optional<HistoryWriteFailure> failure;
    std::vector<HistoryEntry> list = remove_history_entry(shown, position, &failure);
    HistoryChange change;
    if (failure) change.error = failure->error.text();
    if (!failure || !failure->unread) change.list = std::move(list);
    return change;
  };
  s.storage.clear_history = []() -> std::optional<std::string> {
    if (std::optional<OsError> e = clear_history()) return e->text();
    return std::nullopt;
  };

  s.storage.log_file_path = [] { return narrow((data_dir() / LOG_FILE_NAME).wstring()); };
  s.storage.file_exists = [](const std::string& path) {
    const DWORD attrs = GetFileAttributesW(widen(path).c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
  };
  s.storage.write_log = [](std::string_view level, std::string_view message) { write_log(level, message); };

  s.desktop.set_clipboard_text = [](const std::string& t) { return set_clipboard_text(t); };
  s.desktop.get_clipboard_text = [] { return get_clipboard_text(); };
  s.desktop.open_with_default_app = [](const std::string& target) {
    ShellExecuteW(nullptr, L"open", widen(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  };

  s.services.list_models = [](const std::string& key, const std::string& url) { return list_models(key, url); };
  s.services.check_update = test_tool_update_check() ? test_tool_update_check() : [] { return check_update(); };
  s.services.list_input_devices = [] { return list_input_device_names(); };
  s.services.audio = &wasapi_backend();

  s.services.spawn = [](std::function<void()> body) {
    try {
      start_detached(LIBRARY_STACK_BYTES, std::move(body));  // WinHTTP, COM audio, hooks
    } catch (const std::system_error& e) {
      settings_fatal(std::string("Impossible de démarrer un thread : ") + e.what());
    }
  };
  s.window.wake = [window, wake_message] { PostMessageW(window, wake_message, 0, 0); };
  s.services.start_capture_listener = [spawn = s.services.spawn, wake = s.window.wake](
                                          Sender<std::string> tx, std::shared_ptr<std::atomic<bool>> armed) {
    spawn([tx = std::move(tx), armed = std::move(armed), wake]() mutable {
      run_capture_listener(std::move(tx), std::move(armed), wake);
    });
  };
  s.window.fatal = [](const std::string& message) { settings_fatal(message); };
  return s;
}
