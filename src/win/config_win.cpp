/*
 * Finds the settings folder and moves a Config between memory and its JSON file, with the API key
 * encrypted on the way out. A load goes through read_existing_file to resolve_config, which is
 * handed two callbacks: one decrypts the stored key, the other reads the legacy key file. A save
 * runs protect_api_key, config_to_json and write_file_atomic in that order. No state is kept
 * between calls, and an empty folder path stands for having no data folder.
 */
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
  // The shell allocates this buffer and the caller must free it, whether or not the call
  // succeeded.
  if (p) CoTaskMemFree(p);
  return out;
}

}  // namespace

std::filesystem::path data_dir() {
  auto env = env_utf8(L"LOCALAPPDATA");
  // The first try uses the environment variable alone, so the shell is asked only when that gives
  // no folder.
  std::optional<std::string> dir = data_dir_from(env, std::nullopt);
  if (!dir) {
    // Only the LocalAppData lookup decides; the profile and roaming folders add nothing to it.
    auto local = known_folder(FOLDERID_LocalAppData);
    dir = data_dir_from(env, local ? narrow_strict(*local) : std::nullopt);
  }
  return dir ? std::filesystem::path(widen(*dir)) : std::filesystem::path();
}

ConfigLoad load_config_checked(unsigned retry_ms) { return load_config_checked_in(data_dir(), retry_ms); }

ConfigLoad load_config_checked_in(const std::filesystem::path& folder, unsigned retry_ms) {
  std::optional<std::string> bytes;
  if (!folder.empty()) {
    FileRead file = read_existing_file(folder / CONFIG_FILE_NAME, retry_ms);
    // Returning no config keeps this case apart from a missing file, where `bytes` stays empty and
    // resolve_config still runs.
    if (file.status == FileRead::Status::Unreadable) return ConfigLoad{std::nullopt, file.error.text()};
    if (file.status == FileRead::Status::Ok) bytes = std::move(file.bytes);
  }
  return ConfigLoad{resolve_config(
                        bytes, [](const std::string& s) { return unprotect_api_key(s); },
                        [&folder]() -> std::optional<std::string> {
                          // An empty folder joined with the file name would be a relative path,
                          // read from the current directory.
                          if (folder.empty()) return std::nullopt;
                          return read_whole_file(folder / LEGACY_KEY_FILE_NAME);
                        }),
                    {}};
}

Config load_config() { return load_config_in(data_dir()); }

Config load_config_in(const std::filesystem::path& folder) {
  ConfigLoad loaded = load_config_checked_in(folder);
  return loaded.config ? std::move(*loaded.config) : default_config();
}

std::optional<OsError> write_config_file(const std::filesystem::path& folder, const Config& config) {
  if (folder.empty()) return OsError{ERROR_PATH_NOT_FOUND};  // no data folder
  OsError err;
  // The key is encrypted before the file is touched, so a failure here leaves the old settings in
  // place.
  auto protected_key = protect_api_key(config.api_key, &err);
  if (!protected_key) return err;
  // Only this copy gets the encrypted key; the caller's config keeps the clear one.
  Config stored = config;
  stored.api_key = std::move(*protected_key);
  return write_file_atomic(folder / CONFIG_FILE_NAME, config_to_json(stored));
}

std::optional<std::string> protect_api_key(std::string_view key, OsError* error) {
  if (key.empty()) return std::string();
  DATA_BLOB in{static_cast<DWORD>(key.size()), reinterpret_cast<BYTE*>(const_cast<char*>(key.data()))};
  DATA_BLOB out{};
  // With no machine-wide flag the result is tied to the current user, and UI_FORBIDDEN makes the
  // call fail rather than show a prompt.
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
  // Decoding alone does not prove that the value was encrypted: a clear key "abcd" is also valid
  // Base64 for 3 bytes, but CryptUnprotectData rejects them and the last line returns "abcd"
  // unchanged.
  if (blob && !blob->empty()) {
    DATA_BLOB in{static_cast<DWORD>(blob->size()), reinterpret_cast<BYTE*>(blob->data())};
    DATA_BLOB out{};
    if (CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
      std::string key(reinterpret_cast<const char*>(out.pbData), out.cbData);
      // The system's buffer holds the key in clear, so it is wiped before it goes back to the
      // heap.
      SecureZeroMemory(out.pbData, out.cbData);
      LocalFree(out.pbData);
      if (unicode::is_valid_utf8(key)) return key;
    }
  }
  // A key stored in clear (older versions), or one protected for another account.
  return std::string(stored);
}

std::optional<std::string> read_legacy_key(const std::filesystem::path& folder) {
  if (folder.empty()) return std::nullopt;
  auto bytes = read_whole_file(folder / LEGACY_KEY_FILE_NAME);
  if (!bytes) return std::nullopt;
  return legacy_key_from_text(*bytes);
}
