// The single-instance pipe, platform-neutral part: the pipe name, the wire format, decoding what
// the server reads, the names of the per-user mutexes, the server identity check and the client's
// retry policy. The system calls are in win/ipc_win.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

constexpr size_t PIPE_MESSAGE_MAX = 64;
constexpr unsigned PIPE_IN_BUFFER = 256;
constexpr unsigned PIPE_RETRY_DELAY_MS = 250;
// The server waits this long for a connected client's bytes, then serves the next client. Below
// the client's retry time, so a client that arrives just behind a silent one still gets in.
constexpr unsigned PIPE_READ_TIMEOUT_MS = 1500;
// While a tray instance holds the instance mutex, a client retries a failed open this long.
constexpr unsigned PIPE_CLIENT_RETRY_MS = 2000;
constexpr unsigned PIPE_CLIENT_RETRY_STEP_MS = 20;

constexpr const char* PIPE_NAME_PREFIX = "\\\\.\\pipe\\parlora-";

// The four command words.
constexpr const char* PIPE_CMD_TOGGLE = "toggle";
constexpr const char* PIPE_CMD_SETTINGS = "settings";
constexpr const char* PIPE_CMD_RELOAD = "reload";
constexpr const char* PIPE_CMD_ALREADY_RUNNING = "already_running";
bool is_pipe_command(std::string_view text);

// USERNAME (nothing: unset or not valid Unicode) -> the user part: every character but an ASCII
// letter or digit becomes one "_"; "default" when unset.
std::string pipe_user_part(const std::optional<std::string>& username);
std::string pipe_name_for(const std::optional<std::string>& username);

// What the client writes: the command and one line feed.
std::string pipe_wire_message(std::string_view command);
// What the server does with the bytes of one read: keep at most PIPE_MESSAGE_MAX bytes, decode
// lossily, trim Unicode white space, and return the command only when it is one of the four words.
std::optional<std::string> decode_pipe_message(std::string_view bytes);

// Per-user named mutexes in the session's Local\ namespace, named after the user's SID text.
std::string instance_mutex_name(std::string_view user_sid);
std::string history_mutex_name(std::string_view user_sid);
std::string log_mutex_name(std::string_view user_sid);

// The client's trust rule: the process serving the pipe must run as the client's own user.
// `lookup` gives the SID text of a process's user (nothing when it cannot be read).
using ProcessSidLookup = std::function<std::optional<std::string>(uint32_t pid)>;
bool pipe_server_trusted(std::optional<uint32_t> server_pid, const std::optional<std::string>& own_sid,
                         const ProcessSidLookup& lookup);

// One attempt of the client: open, check the server, write.
enum class PipeAttempt {
  Delivered,    // the whole message was written
  NoInstance,   // no instance waiting, all busy, or a server of another user: worth retrying
  WriteFailed,  // opened but the write did not complete: not retried
};
struct PipeClientOps {
  std::function<bool()> instance_running;  // is the instance mutex held by anyone?
  std::function<PipeAttempt()> attempt;
  std::function<uint64_t()> now_ms;
  std::function<void(unsigned ms)> sleep_ms;
};
// No instance running: false at once, without any attempt. Otherwise attempts until one delivers,
// a write fails, or PIPE_CLIENT_RETRY_MS have passed since the first attempt.
bool run_pipe_client(const PipeClientOps& ops);
