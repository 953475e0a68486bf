#include "win/config_win.h"

#include <windows.h>
#include <shlobj.h>
#include <wincrypt.h>

#include "core/base64.h"
#include "core/unicode.h"
#include "win/utf_win.h"

namespace {

std::optional<std::wstring> known_folder(REFKNOWNFOLDERID id) {
  PWSTR p = nullptr;
  HRESULT hr = SHGetKnownFolderPath(id, 0, nullptr, &p);
  std::optional<std::wstring> out;
  if (SUCCEEDED(hr) && p) out = std::wstring(p);
  if (p) CoTaskMemFree(p);
  return out;
}

}  // namespace

std::filesystem::path data_dir() {
  if (auto env = env_utf8(L"LOCALAPPDATA")) return std::filesystem::path(widen(data_dir_from(env, std::nullopt)));
  // The profile and roaming folders only serve as conditions: all three lookups must succeed.
  auto profile = known_folder(FOLDERID_Profile);
  auto roaming = known_folder(FOLDERID_RoamingAppData);
  auto local = known_folder(FOLDERID_LocalAppData);
  if (profile && roaming && local) {
    if (auto text = narrow_strict(*local)) return std::filesystem::path(widen(data_dir_from(std::nullopt, *text)));
    return std::filesystem::path(*local) / L"parlora";
  }
  return std::filesystem::path(widen(data_dir_from(std::nullopt, std::nullopt)));
}

Config load_config() { return load_config_in(data_dir()); }

Config load_config_in(const std::filesystem::path& folder) {
  return resolve_config(
      read_whole_file(folder / CONFIG_FILE_NAME), [](const std::string& s) { return unprotect_api_key(s); },
      [&folder]() { return read_whole_file(folder / LEGACY_KEY_FILE_NAME); });
}

std::optional<OsError> write_config_file(const std::filesystem::path& folder, const Config& config) {
  OsError err;
  auto protected_key = protect_api_key(config.api_key, &err);
  if (!protected_key) return err;
  Config stored = config;
  stored.api_key = std::move(*protected_key);
  return write_file_atomic(folder / CONFIG_FILE_NAME, config_to_json(stored));
}

std::optional<std::string> protect_api_key(std::string_view key, OsError* error) {
  if (key.empty()) return std::string();
  DATA_BLOB in{static_cast<DWORD>(key.size()), reinterpret_cast<BYTE*>(const_cast<char*>(key.data()))};
  DATA_BLOB out{};
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    if (error) *error = OsError{GetLastError()};
    return std::nullopt;
  }
  std::string blob(reinterpret_cast<const char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return base64_encode(blob);
}

std::string unprotect_api_key(std::string_view stored) {
  if (stored.empty()) return std::string();
  auto blob = base64_decode(stored);
  if (blob && !blob->empty()) {
    DATA_BLOB in{static_cast<DWORD>(blob->size()), reinterpret_cast<BYTE*>(blob->data())};
    DATA_BLOB out{};
    if (CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
      std::string key(reinterpret_cast<const char*>(out.pbData), out.cbData);
      SecureZeroMemory(out.pbData, out.cbData);
      LocalFree(out.pbData);
      if (unicode::is_valid_utf8(key)) return key;
    }
  }
  // A key stored in clear (older versions), or one protected for another account.
  return std::string(stored);
}

std::optional<std::string> read_legacy_key(const std::filesystem::path& folder) {
  auto bytes = read_whole_file(folder / LEGACY_KEY_FILE_NAME);
  if (!bytes) return std::nullopt;
  return legacy_key_from_text(*bytes);
}
