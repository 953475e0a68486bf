// UTF-8 <-> UTF-16 at the Win32 edge. Everything inside the program is UTF-8.
#pragma once
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

// Invalid UTF-8 becomes U+FFFD.
std::wstring widen(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view utf16);
// Strict: nothing when the UTF-16 text holds an unpaired surrogate.
std::optional<std::string> narrow_strict(std::wstring_view utf16);
// An environment variable as UTF-8: nothing when unset or not valid Unicode text.
std::optional<std::string> env_utf8(const wchar_t* name);
