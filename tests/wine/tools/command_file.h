// Test tools take commands from a file the scenario appends lines to: each new line is handed
// to `handle` once, without its line end; the loop ends when `handle` returns false.
#pragma once
#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>

template <class Handle>
void follow_command_file(const std::wstring& path, DWORD poll_ms, Handle handle) {
  std::streamoff done = 0;  // bytes of the file already handled
  std::string pending;
  for (;; Sleep(poll_ms)) {
    std::ifstream in(path.c_str(), std::ios::binary);
    if (!in.seekg(done)) continue;
    std::string chunk((std::istreambuf_iterator<char>(in)), {});
    done += static_cast<std::streamoff>(chunk.size());
    pending += chunk;
    for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!handle(line)) return;
    }
  }
}
