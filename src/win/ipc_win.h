// The single-instance pipe and the instance mutex on Windows. Name rules, decoding and the
// client's retry policy are in core/ipc.h.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/channel.h"
#include "core/ipc.h"

// "\\.\pipe\parlora-" + the user part from USERNAME.
std::string pipe_name();

// Sends `command` and a line feed to the tray instance. False at once when no tray instance holds
// the instance mutex; while one does, a failed open is retried for up to 2 s. The server must run
// as the same user. Nothing is logged.
bool send_pipe_command(std::string_view command);

// Called on the server's thread with each of the four command words a client sent; it must not
// block (the next client waits meanwhile).
using PipeCommandHandler = std::function<void(const std::string&)>;

// The pipe server thread's body: serves one command per connection and hands the four command
// words to `on_command`. A client that sends nothing within PIPE_READ_TIMEOUT_MS is disconnected.
// Each instance grants access to the current user only. Never returns.
[[noreturn]] void run_pipe_server(PipeCommandHandler on_command, std::wstring pipe_name);

// The same loop with test hooks: one called after each failed creation of an instance, one
// called between creating an instance and waiting for a client (a test lets a client connect,
// write and close there first).
struct PipeServerOptions {
  std::function<void()> on_create_failed;
  std::function<void()> before_connect;
};
void serve_pipe(const PipeCommandHandler& on_command, const std::wstring& pipe_name, const PipeServerOptions& options);

// The security descriptor the server creates each instance with: a protected DACL with one
// entry, full access for `user_sid`. Null when the SID text is not valid. Free with LocalFree.
void* pipe_security_descriptor(const std::string& user_sid);

// The string SID of the user this process runs as (nothing when the token cannot be read).
std::optional<std::string> current_user_sid();
// The string SID of the user a process runs as.
std::optional<std::string> process_user_sid(uint32_t pid);

// The per-user instance mutex, held by the tray instance for its whole life. Ownership belongs to
// the thread that acquired it: acquire it on the main thread and keep the object until exit.
class InstanceMutex {
 public:
  ~InstanceMutex();
  InstanceMutex(const InstanceMutex&) = delete;
  InstanceMutex& operator=(const InstanceMutex&) = delete;

 private:
  friend std::unique_ptr<InstanceMutex> acquire_instance_mutex_named(const std::wstring& name);
  explicit InstanceMutex(void* handle, std::wstring name);
  void* handle_;
  std::wstring name_;
};
// Null when another process (or thread) already holds it.
std::unique_ptr<InstanceMutex> acquire_instance_mutex();
// True when some thread of any process holds the instance mutex.
bool instance_mutex_held();

// Explicit-name forms (tests, tools).
std::wstring instance_mutex_wname();
std::unique_ptr<InstanceMutex> acquire_instance_mutex_named(const std::wstring& name);
bool instance_mutex_held_named(const std::wstring& name);
// One open-check-write attempt, with the server's user checked by `lookup`.
PipeAttempt pipe_attempt(const std::wstring& pipe, std::string_view message, const ProcessSidLookup& lookup);
bool send_pipe_command_to(const std::wstring& pipe, const std::wstring& instance_mutex, std::string_view command,
                          const ProcessSidLookup& lookup);
