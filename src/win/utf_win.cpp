/*
 * Converts between UTF-8 and UTF-16 with two system calls each, one to measure and one to fill,
 * and reads environment variables through the strict conversion.
 */
#include "win/utf_win.h"

#include <vector>

std::wstring widen(std::string_view s) {
  // The system call rejects a length of 0, so empty text returns early.
  if (s.empty()) return {};
  // An explicit length means no terminator is counted: the two bytes of "é" give n = 1.
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::optional<std::string> narrow_strict(std::wstring_view w) {
  if (w.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w.data(), static_cast<int>(w.size()), nullptr, 0,
                              nullptr, nullptr);
  if (n <= 0) return std::nullopt;
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

std::optional<std::string> env_utf8(const wchar_t* name) {
  // A set but empty variable also returns 0, so a stale error code must not be mistaken for "not
  // found".
  SetLastError(ERROR_SUCCESS);
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();  // set but empty
  }
  std::vector<wchar_t> buf(n);
  DWORD got = GetEnvironmentVariableW(name, buf.data(), n);
  // For "ab", n is 3 with the terminator and got is 2; got >= n means the value grew between the
  // calls.
  if (got >= n) return std::nullopt;
  return narrow_strict(std::wstring_view(buf.data(), got));
}
