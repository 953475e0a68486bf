// Test tool: serves the pipe with the program's own server loop and appends every forwarded
// command as one line to a file.
//   cfg_pipe_server <pipe name> <out file> [<instance mutex name> | -] [<signal name>]
// With a signal name, the server releases the semaphore "<signal>-failed" after each failed
// creation of an instance, and waits for the event "<signal>-connect" (when the test made one)
// before each wait for a client.
#include <windows.h>

#include <string>
#include <thread>

#include "win/ipc_win.h"
#include "win/unique_win.h"
#include "win/utf_win.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  std::wstring pipe = argv[1];
  std::wstring out = argv[2];
  std::unique_ptr<InstanceMutex> instance;
  if (argc > 3 && std::wstring(argv[3]) != L"-") {
    instance = acquire_instance_mutex_named(argv[3]);
    if (!instance) return 3;
  }
  PipeServerOptions options;
  if (argc > 4) {
    const std::wstring signal = argv[4];
    options.on_create_failed = [signal] {
      UniqueHandle failed(OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, (signal + L"-failed").c_str()));
      if (failed) ReleaseSemaphore(failed.get(), 1, nullptr);
    };
    options.before_connect = [signal] {
      UniqueHandle go(OpenEventW(SYNCHRONIZE, FALSE, (signal + L"-connect").c_str()));
      if (go) WaitForSingleObject(go.get(), 60000);
    };
  }
  auto [tx, rx] = make_channel<std::string>();
  std::thread server([tx = std::move(tx), pipe, options]() {
    serve_pipe([&tx](const std::string& c) { tx.send(c); }, pipe, options);
  });
  server.detach();
  while (auto command = rx.recv()) {
    auto h = make_unique_handle(CreateFileW(out.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_ALWAYS, 0, nullptr));
    std::string line = *command + "\n";
    DWORD done = 0;
    if (h) WriteFile(h.get(), line.data(), static_cast<DWORD>(line.size()), &done, nullptr);
  }
  return 0;
}
