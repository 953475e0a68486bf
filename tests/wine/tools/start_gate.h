// The start of several test processes at one moment: the test creates the "go" event and a
// "<go>-ready" semaphore; each tool releases the semaphore once it is set up, then waits for go.
#pragma once
#include <windows.h>

#include <string>

#include "win/unique_win.h"

inline void signal_ready(const std::wstring& go_event) {
  UniqueHandle ready(OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, (go_event + L"-ready").c_str()));
  if (ready) ReleaseSemaphore(ready.get(), 1, nullptr);
}
