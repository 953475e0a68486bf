// Pipe message decoding: any bytes give one of the four command words or nothing; only the first
// 64 bytes count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/ipc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto command = decode_pipe_message(bytes);
  if (command && !is_pipe_command(*command)) std::abort();
  if (size > PIPE_MESSAGE_MAX && decode_pipe_message(bytes.substr(0, PIPE_MESSAGE_MAX)) != command) std::abort();
  (void)pipe_user_part(std::string(bytes));
  return 0;
}
