#include "win/ipc_win.h"

#include <windows.h>
#include <sddl.h>

#include <mutex>
#include <set>
#include <vector>

#include "win/unique_win.h"
#include "win/utf_win.h"

namespace {

std::optional<std::string> token_user_sid(HANDLE token) {
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return std::nullopt;
  std::vector<unsigned char> buf(size);
  if (!GetTokenInformation(token, TokenUser, buf.data(), size, &size)) return std::nullopt;
  auto* user = reinterpret_cast<TOKEN_USER*>(buf.data());
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(user->User.Sid, &text)) return std::nullopt;
  std::optional<std::string> out = narrow_strict(text);
  LocalFree(text);
  return out;
}

// Names of the instance mutexes this process owns: a thread of the owner would otherwise
// acquire its own (recursive) mutex in the "is anyone holding it" test.
std::mutex& owned_lock() {
  static std::mutex m;
  return m;
}
std::set<std::wstring>& owned_names() {
  static std::set<std::wstring> s;
  return s;
}
bool owned_here(const std::wstring& name) {
  std::lock_guard<std::mutex> g(owned_lock());
  return owned_names().count(name) != 0;
}

}  // namespace

std::optional<std::string> current_user_sid() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return std::nullopt;
  UniqueHandle token(raw);
  return token_user_sid(token.get());
}

std::optional<std::string> process_user_sid(uint32_t pid) {
  UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return std::nullopt;
  HANDLE raw = nullptr;
  if (!OpenProcessToken(process.get(), TOKEN_QUERY, &raw)) return std::nullopt;
  UniqueHandle token(raw);
  return token_user_sid(token.get());
}

std::string pipe_name() { return pipe_name_for(env_utf8(L"USERNAME")); }

std::wstring instance_mutex_wname() {
  auto sid = current_user_sid();
  return widen(instance_mutex_name(sid ? *sid : pipe_user_part(env_utf8(L"USERNAME"))));
}

// ---- instance mutex ------------------------------------------------------------------------

InstanceMutex::InstanceMutex(void* handle, std::wstring name) : handle_(handle), name_(std::move(name)) {}

InstanceMutex::~InstanceMutex() {
  {
    std::lock_guard<std::mutex> g(owned_lock());
    owned_names().erase(name_);
  }
  ReleaseMutex(handle_);
  CloseHandle(handle_);
}

std::unique_ptr<InstanceMutex> acquire_instance_mutex_named(const std::wstring& name) {
  if (owned_here(name)) return nullptr;
  HANDLE h = CreateMutexW(nullptr, TRUE, name.c_str());
  if (!h) return nullptr;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    // It exists: held by a tray instance, or opened for a moment by a client testing it (which
    // lets go at once), or abandoned by one that died. Wait briefly for the last two.
    DWORD r = WaitForSingleObject(h, 200);
    if (r != WAIT_OBJECT_0 && r != WAIT_ABANDONED) {
      CloseHandle(h);
      return nullptr;
    }
  }
  {
    std::lock_guard<std::mutex> g(owned_lock());
    owned_names().insert(name);
  }
  return std::unique_ptr<InstanceMutex>(new InstanceMutex(h, name));
}

std::unique_ptr<InstanceMutex> acquire_instance_mutex() { return acquire_instance_mutex_named(instance_mutex_wname()); }

bool instance_mutex_held_named(const std::wstring& name) {
  if (owned_here(name)) return true;
  UniqueHandle h(OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str()));
  if (!h) return false;  // no such object: nobody holds it
  DWORD r = WaitForSingleObject(h.get(), 0);
  if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) {
    ReleaseMutex(h.get());
    return false;
  }
  return r == WAIT_TIMEOUT;
}

bool instance_mutex_held() { return instance_mutex_held_named(instance_mutex_wname()); }

// ---- client --------------------------------------------------------------------------------

PipeAttempt pipe_attempt(const std::wstring& pipe, std::string_view message, const ProcessSidLookup& lookup) {
  // Identification level only: a server cannot act as this user with our connection.
  auto h = make_unique_handle(CreateFileW(pipe.c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
  if (!h) return PipeAttempt::NoInstance;
  ULONG server_pid = 0;
  std::optional<uint32_t> pid;
  if (GetNamedPipeServerProcessId(h.get(), &server_pid)) pid = server_pid;
  // Whoever serves the name must be this user's own process; anyone else counts as no instance.
  if (!pipe_server_trusted(pid, current_user_sid(), lookup)) return PipeAttempt::NoInstance;
  while (!message.empty()) {
    DWORD done = 0;
    if (!WriteFile(h.get(), message.data(), static_cast<DWORD>(message.size()), &done, nullptr) || done == 0) {
      return PipeAttempt::WriteFailed;
    }
    message.remove_prefix(done);
  }
  return PipeAttempt::Delivered;
}

bool send_pipe_command_to(const std::wstring& pipe, const std::wstring& instance_mutex, std::string_view command,
                          const ProcessSidLookup& lookup) {
  const std::string message = pipe_wire_message(command);
  PipeClientOps ops;
  ops.instance_running = [&] { return instance_mutex_held_named(instance_mutex); };
  ops.attempt = [&] { return pipe_attempt(pipe, message, lookup); };
  ops.now_ms = [] { return static_cast<uint64_t>(GetTickCount64()); };
  ops.sleep_ms = [](unsigned ms) { Sleep(ms); };
  return run_pipe_client(ops);
}

bool send_pipe_command(std::string_view command) {
  return send_pipe_command_to(widen(pipe_name()), instance_mutex_wname(), command, &process_user_sid);
}

// ---- server --------------------------------------------------------------------------------

void* pipe_security_descriptor(const std::string& user_sid) {
  // Protected (no inherited entries), one entry: generic all for the user.
  const std::wstring sddl = L"D:P(A;;GA;;;" + widen(user_sid) + L")";
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr)) return nullptr;
  return sd;
}

namespace {

// Reads what one connected client sends, waiting at most PIPE_READ_TIMEOUT_MS: a client that
// connects and writes nothing must not hold the only instance.
std::optional<std::string> read_client(HANDLE pipe, HANDLE event) {
  char buf[PIPE_MESSAGE_MAX] = {};
  OVERLAPPED ov{};
  ov.hEvent = event;
  DWORD got = 0;
  if (!ReadFile(pipe, buf, sizeof buf, nullptr, &ov)) {
    if (GetLastError() != ERROR_IO_PENDING) return std::nullopt;
    if (WaitForSingleObject(event, PIPE_READ_TIMEOUT_MS) != WAIT_OBJECT_0) CancelIoEx(pipe, &ov);
  }
  // Waits for the read to end (also a cancelled one: the buffer must outlive it).
  if (!GetOverlappedResult(pipe, &ov, &got, TRUE) || got == 0) return std::nullopt;
  return std::string(buf, got);
}

// Waits for a client; true when one is connected (also one that already wrote and closed).
bool wait_for_client(HANDLE pipe, HANDLE event) {
  OVERLAPPED ov{};
  ov.hEvent = event;
  if (ConnectNamedPipe(pipe, &ov)) return true;
  DWORD err = GetLastError();
  if (err == ERROR_IO_PENDING) {
    DWORD ignored = 0;
    if (GetOverlappedResult(pipe, &ov, &ignored, TRUE)) return true;
    err = GetLastError();
  }
  // Connected before we waited; or connected, wrote and closed before we waited (the bytes are
  // still buffered).
  return err == ERROR_PIPE_CONNECTED || err == ERROR_NO_DATA;
}

}  // namespace

void serve_pipe(const PipeCommandHandler& on_command, const std::wstring& name, const PipeServerOptions& options) {
  UniqueLocal security;
  UniqueHandle event;
  for (;;) {
    // Without the user's SID nothing is created: an instance with default security is not one
    // that only this user may open. Retried like a failed creation.
    if (!security) {
      if (auto sid = current_user_sid()) security.reset(pipe_security_descriptor(*sid));
    }
    if (!event) event.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // The first-instance flag makes a name already held by another process fail here (and be
    // retried) instead of joining its pipe.
    UniqueHandle h;
    if (security && event) {
      SECURITY_ATTRIBUTES sa{sizeof sa, security.get(), FALSE};
      h = make_unique_handle(CreateNamedPipeW(
          name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
          PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, PIPE_UNLIMITED_INSTANCES, 0,
          PIPE_IN_BUFFER, 0, &sa));
    }
    if (!h) {
      if (options.on_create_failed) options.on_create_failed();
      Sleep(PIPE_RETRY_DELAY_MS);
      continue;
    }
    if (options.before_connect) options.before_connect();
    if (!wait_for_client(h.get(), event.get())) continue;
    if (auto bytes = read_client(h.get(), event.get())) {
      if (auto command = decode_pipe_message(*bytes)) on_command(*command);
    }
    DisconnectNamedPipe(h.get());
  }
}

void run_pipe_server(PipeCommandHandler on_command, std::wstring name) {
  serve_pipe(on_command, name, PipeServerOptions{});
  for (;;) Sleep(INFINITE);  // not reached
}
