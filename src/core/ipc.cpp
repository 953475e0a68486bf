/*
 * Builds the names and the message format of a per-user command pipe, and runs the client's
 * attempts to deliver one command. The pipe name comes from the user name and the mutex names from
 * the SID text. Clock, sleep, attempts and process lookups arrive as callbacks, so nothing here
 * calls the system directly.
 */
#include "core/ipc.h"

#include <algorithm>

#include "core/unicode.h"

bool is_pipe_command(std::string_view t) {
  return t == PIPE_CMD_TOGGLE || t == PIPE_CMD_SETTINGS || t == PIPE_CMD_RELOAD || t == PIPE_CMD_ALREADY_RUNNING;
}

std::string pipe_user_part(const std::optional<std::string>& username) {
  // Only an absent name becomes "default"; an empty one gives an empty part.
  if (!username) return "default";
  std::string out;
  auto chars = unicode::decode_utf8_lossy(*username);
  for (char32_t c : chars) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    // Works per decoded character, not per byte, so "José" gives "Jos_". Distinct names can
    // coincide: "a.b" and "a-b" both give "a_b".
    out.push_back(keep ? static_cast<char>(c) : '_');
  }
  return out;
}

std::string pipe_name_for(const std::optional<std::string>& username) {
  return std::string(PIPE_NAME_PREFIX) + pipe_user_part(username);
}

std::string pipe_wire_message(std::string_view command) {
  std::string m(command);
  m.push_back('\n');
  return m;
}

std::optional<std::string> decode_pipe_message(std::string_view bytes) {
  // The cut may split a multi-byte character; lossy decoding turns the remainder into U+FFFD,
  // which matches no command word.
  if (bytes.size() > PIPE_MESSAGE_MAX) bytes = bytes.substr(0, PIPE_MESSAGE_MAX);
  std::string text = unicode::encode_utf8(unicode::decode_utf8_lossy(bytes));
  std::string_view t = unicode::trim(text);
  if (!is_pipe_command(t)) return std::nullopt;
  return std::string(t);
}

std::string instance_mutex_name(std::string_view sid) { return "Local\\parlora-instance-" + std::string(sid); }
std::string history_mutex_name(std::string_view sid) { return "Local\\parlora-history-" + std::string(sid); }
std::string log_mutex_name(std::string_view sid) { return "Local\\parlora-log-" + std::string(sid); }

bool pipe_server_trusted(std::optional<uint32_t> server_pid, const std::optional<std::string>& own_sid,
                         const ProcessSidLookup& lookup) {
  // An empty own SID is refused first, since it would equal an empty lookup result.
  if (!server_pid || !own_sid || own_sid->empty()) return false;
  auto server_sid = lookup(*server_pid);
  return server_sid && *server_sid == *own_sid;
}

bool run_pipe_client(const PipeClientOps& ops) {
  if (!ops.instance_running()) return false;
  const uint64_t start = ops.now_ms();
  for (;;) {
    switch (ops.attempt()) {
      case PipeAttempt::Delivered: return true;
      case PipeAttempt::WriteFailed: return false;
      case PipeAttempt::NoInstance: break;
    }
    const uint64_t elapsed = ops.now_ms() - start;
    if (elapsed >= PIPE_CLIENT_RETRY_MS) return false;
    // The instance may have ended meanwhile: then there is nothing to wait for.
    if (!ops.instance_running()) return false;
    // The last pause shrinks to the time left: at 1990 ms it is 10 ms, not 20, so one more attempt
    // falls near the limit.
    ops.sleep_ms(static_cast<unsigned>(std::min<uint64_t>(PIPE_CLIENT_RETRY_STEP_MS, PIPE_CLIENT_RETRY_MS - elapsed)));
  }
}
