// One owner for every Win32 handle: move-only, closed exactly once.
#pragma once
#include <windows.h>

#include <memory>
#include <type_traits>

template <auto Close>
struct CallClose {
  template <class H>
  void operator()(H h) const noexcept {
    Close(h);
  }
};

template <class H, auto Close>
using Unique = std::unique_ptr<std::remove_pointer_t<H>, CallClose<Close>>;

using UniqueHandle = Unique<HANDLE, &CloseHandle>;
using UniqueHook = Unique<HHOOK, &UnhookWindowsHookEx>;
using UniqueIcon = Unique<HICON, &DestroyIcon>;
using UniqueBitmap = Unique<HBITMAP, &DeleteObject>;
using UniqueBrush = Unique<HBRUSH, &DeleteObject>;
using UniqueWindow = Unique<HWND, &DestroyWindow>;
using UniqueMenu = Unique<HMENU, &DestroyMenu>;
using UniqueFind = Unique<HANDLE, &FindClose>;    // FindFirstFileW
using UniqueLocal = Unique<HLOCAL, &LocalFree>;  // buffers the system allocates with LocalAlloc

// CreateFile-style calls return INVALID_HANDLE_VALUE on failure: normalise to null first.
inline UniqueHandle make_unique_handle(HANDLE h) {
  return UniqueHandle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}
