// Settings file, protected key, legacy key file and data folder on Windows.
#include "win/config_win.h"

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <thread>

#include "cfg_test_util.h"
#include "core/base64.h"
#include "win/file_win.h"
#include "win/history_win.h"
#include "win/log_win.h"
#include "win/utf_win.h"

namespace {

using cfgtest::read_file;
using cfgtest::TempFolder;
using cfgtest::write_file;

// Sets an environment variable for one test and puts the old value back.
struct EnvOverride {
  std::wstring name;
  // Empty optional when the variable was not set; an empty string when it was set to nothing.
  std::optional<std::wstring> old;
  EnvOverride(const wchar_t* n, const wchar_t* value) : name(n) {
    wchar_t buf[32768];
    DWORD len = GetEnvironmentVariableW(n, buf, 32768);
    // A length of 0 alone does not tell an unset variable from an empty one; the error code does.
    if (len > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND) old = std::wstring(buf, len);
    SetEnvironmentVariableW(n, value);
  }
  // A null value removes the variable, which restores the unset state.
  ~EnvOverride() { SetEnvironmentVariableW(name.c_str(), old ? old->c_str() : nullptr); }
};

TEST(ProtectedKey, RoundTripThroughDpapi) {
  // Non-ASCII bytes and trailing spaces must come back exactly: the key is not trimmed on the way.
  const std::string key = "sk-\xC3\xA9t\xC3\xA9-123  ";
  auto stored = protect_api_key(key);
  ASSERT_TRUE(stored);
  EXPECT_NE(*stored, key);
  EXPECT_TRUE(base64_decode(*stored).has_value());  // standard Base64 with padding
  EXPECT_EQ(stored->find(key), std::string::npos);
  EXPECT_EQ(unprotect_api_key(*stored), key);
  // An empty key stays empty in both directions, so "no key" remains visible in the stored form.
  EXPECT_EQ(protect_api_key(""), std::string());
  EXPECT_EQ(unprotect_api_key(""), "");
}

TEST(ProtectedKey, ValuesThatDoNotUnprotectAreTheKey) {
  // Being valid Base64 is not enough, as some of these are: a value that cannot be unprotected is
  // returned as it stands, which lets a key typed in clear work.
  for (const char* v : {"sk-clear-key", "Zm9vYmFy", "AAAA", "not base64 !", "Zg=="}) EXPECT_EQ(unprotect_api_key(v), v);
  // A blob whose content is not UTF-8 is not taken.
  auto stored = protect_api_key("\xFF\xFE");
  ASSERT_TRUE(stored);
  EXPECT_EQ(unprotect_api_key(*stored), *stored);
}

TEST(SettingsFile, WriteThenLoad) {
  TempFolder dir("cfg");
  Config c;
  c.api_key = "sk-secret";
  c.theme = "light";
  c.custom_prompt = "ligne 1\nligne 2 \xC3\xA9";
  c.max_recording_secs = 600;
  // The write returns an error or nothing, so no value means success.
  ASSERT_FALSE(write_config_file(dir.path, c).has_value());
  const std::string bytes = read_file(dir.path / "config.json");
  EXPECT_EQ(bytes.find("sk-secret"), std::string::npos);
  auto raw = parse_config_json(bytes);
  ASSERT_TRUE(raw);
  EXPECT_NE(raw->api_key, "sk-secret");
  Config expect_file = c;
  // The protected text is taken from the file itself, since protecting the same key twice need not
  // give the same text. The rest of the bytes can then be compared exactly.
  expect_file.api_key = raw->api_key;
  EXPECT_EQ(bytes, config_to_json(expect_file));  // byte form of the writer, key protected
  EXPECT_EQ(load_config_in(dir.path), c);
  // Only config.json is left: the temporary file was renamed over it.
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

// Loading accepts a clear key, and the next save replaces it with its protected form while the
// loaded value stays the same.
TEST(SettingsFile, ClearKeyIsReadThenStoredProtected) {
  TempFolder dir("cfg");
  write_file(dir.path / "config.json", "{\"api_key\": \"sk-old-clear\", \"model\": \"m\"}");
  Config c = load_config_in(dir.path);
  EXPECT_EQ(c.api_key, "sk-old-clear");
  EXPECT_EQ(c.model, "m");
  ASSERT_FALSE(write_config_file(dir.path, c).has_value());
  auto raw = parse_config_json(read_file(dir.path / "config.json"));
  ASSERT_TRUE(raw);
  EXPECT_NE(raw->api_key, "sk-old-clear");
  EXPECT_TRUE(base64_decode(raw->api_key).has_value());
  EXPECT_EQ(load_config_in(dir.path).api_key, "sk-old-clear");
}

TEST(SettingsFile, BadFilesGiveDefaults) {
  TempFolder dir("cfg");
  EXPECT_EQ(load_config_in(dir.path), default_config());  // missing
  // One field of the wrong type rejects the whole file: the valid "light" theme is not kept
  // either.
  write_file(dir.path / "config.json", "{\"theme\": \"light\", \"autostart\": \"oui\"}");
  EXPECT_EQ(load_config_in(dir.path), default_config());
  // A UTF-8 byte order mark before the JSON also makes the file invalid.
  write_file(dir.path / "config.json", "\xEF\xBB\xBF{\"theme\": \"light\"}");
  EXPECT_EQ(load_config_in(dir.path), default_config());
  std::filesystem::remove(dir.path / "config.json");
  std::filesystem::create_directory(dir.path / "config.json");  // a folder of that name
  EXPECT_EQ(load_config_in(dir.path), default_config());
}

TEST(SettingsFile, LegacyKeyFile) {
  TempFolder dir("cfg");
  // Surrounding blanks and line ends are trimmed and the "API=" prefix is dropped, leaving
  // "sk-legacy".
  write_file(dir.path / "cle.txt", "  \r\nAPI=sk-legacy \r\n ");
  EXPECT_EQ(load_config_in(dir.path).api_key, "sk-legacy");  // no settings file
  // A key of blanks only counts as missing, so the legacy file supplies it, while the other
  // settings still come from config.json.
  write_file(dir.path / "config.json", "{\"api_key\": \"   \", \"theme\": \"light\"}");
  Config c = load_config_in(dir.path);
  EXPECT_EQ(c.api_key, "sk-legacy");
  EXPECT_EQ(c.theme, "light");
  EXPECT_EQ(read_legacy_key(dir.path), "sk-legacy");
  write_file(dir.path / "config.json", "{\"api_key\": \"sk-own\"}");
  EXPECT_EQ(load_config_in(dir.path).api_key, "sk-own");  // only a fallback
  // The prefix with nothing after it gives an empty key, not the text "API=".
  write_file(dir.path / "cle.txt", "API=");
  write_file(dir.path / "config.json", "{}");
  EXPECT_EQ(load_config_in(dir.path).api_key, "");
  // The prefix is matched with its exact case, so here the whole text is the key.
  write_file(dir.path / "cle.txt", "ApI=sk");
  EXPECT_EQ(load_config_in(dir.path).api_key, "ApI=sk");
  // Never written.
  ASSERT_FALSE(write_config_file(dir.path, default_config()).has_value());
  EXPECT_EQ(read_file(dir.path / "cle.txt"), "ApI=sk");
}

TEST(SettingsFile, WriteErrorCarriesTheSystemText) {
  TempFolder dir("cfg");
  // The save does not create missing parent folders; it reports the path error instead.
  auto err = write_config_file(dir.path / "missing" / "deeper", default_config());
  ASSERT_TRUE(err);
  EXPECT_EQ(err->code, static_cast<unsigned long>(ERROR_PATH_NOT_FOUND));
  const std::string text = err->text();
  EXPECT_NE(text.find(" (os error 3)"), std::string::npos) << text;
  EXPECT_GT(text.size(), std::string(" (os error 3)").size());
  // The suffix " (os error 3)" has 13 characters, so size - 14 is the last character of the system
  // message. The size check above ensures that there is one. The cast matters because isspace must
  // not be given a negative char.
  EXPECT_FALSE(std::isspace(static_cast<unsigned char>(text[text.size() - 14]))) << text;  // message trimmed
}

TEST(DataFolder, FromEnvironmentAndKnownFolder) {
  {
    EnvOverride env(L"LOCALAPPDATA", L"C:\\Users\\t\\AppData\\Local");
    EXPECT_EQ(data_dir().wstring(), L"C:\\Users\\t\\AppData\\Local\\parlora");
  }
  {
    // A trailing backslash must not be doubled when the program's folder is appended.
    EnvOverride env(L"LOCALAPPDATA", L"C:\\Donn\u00e9es\\");
    EXPECT_EQ(data_dir().wstring(), L"C:\\Donn\u00e9es\\parlora");
  }
  PWSTR p = nullptr;
  ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &p)));
  // Copied before the shell's buffer is freed on the next line.
  const std::wstring local(p);
  CoTaskMemFree(p);
  // Unset, empty or relative: the known folder, never the current folder nor a shared one.
  for (const wchar_t* value : {static_cast<const wchar_t*>(nullptr), L"", L"parlora-data", L"C:", L"C:data", L"\\data"}) {
    EnvOverride env(L"LOCALAPPDATA", value);
    EXPECT_EQ(data_dir().wstring(), local + L"\\parlora") << (value ? narrow(value) : "(unset)");
  }
  {
    // A high surrogate with no partner, which has no valid UTF-8 form; the value is refused as a
    // whole.
    const std::wstring lone_surrogate = L"C:\\x" + std::wstring(1, wchar_t(0xD800));  // not valid Unicode
    EnvOverride env(L"LOCALAPPDATA", lone_surrogate.c_str());
    EXPECT_EQ(data_dir().wstring(), local + L"\\parlora");
  }
}

TEST(DataFolder, LoadConfigUsesIt) {
  TempFolder dir("cfg");
  // Declared after the temporary folder, so it is destroyed first and the variable never outlives
  // the folder it names.
  EnvOverride env(L"LOCALAPPDATA", dir.path.c_str());
  ASSERT_FALSE(create_folder_all(data_dir()).has_value());
  Config c;
  c.model = "whisper-test";
  c.api_key = "sk-x";
  ASSERT_FALSE(write_config_file(data_dir(), c).has_value());
  EXPECT_TRUE(std::filesystem::exists(dir.path / "parlora" / "config.json"));
  EXPECT_EQ(load_config(), c);
}

// Without a data folder (an empty path) nothing is read or written, least of all beside the
// current folder.
TEST(DataFolder, NoFolderReadsAndWritesNothing) {
  TempFolder dir("cfg");
  wchar_t old_cwd[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, old_cwd);
  // With an empty folder, a joined path would be just "config.json" and would resolve here. The
  // files planted below would then be read or changed, which the checks would notice.
  ASSERT_TRUE(SetCurrentDirectoryW(dir.path.c_str()));
  write_file(dir.path / "config.json", "{\"theme\": \"light\"}");
  write_file(dir.path / "cle.txt", "sk-planted");
  const std::filesystem::path none;
  EXPECT_EQ(load_config_in(none), default_config());
  EXPECT_TRUE(write_config_file(none, default_config()).has_value());
  add_history_entry_in(none, "texte");
  save_history_in(none, {{"t", "x"}});
  EXPECT_TRUE(load_history_in(none).empty());
  append_log_line_in(none, "[2025-03-05 14:07:09] [INFO] ligne");
  EXPECT_TRUE(create_folder_all(none).has_value());
  // Restored before the temporary folder is removed, because Windows does not delete a process's
  // current folder.
  SetCurrentDirectoryW(old_cwd);
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(dir.path)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"cle.txt", "config.json"}));
  EXPECT_EQ(read_file(dir.path / "config.json"), "{\"theme\": \"light\"}");
}

// Holds a file open without sharing, as a scanner may right after a save, until release().
struct FileHolder {
  UniqueHandle handle;
  std::thread releaser;
  // Share mode 0 makes other opens of the file fail with a sharing violation while the handle is
  // open. The caller must check the handle, as the constructor does not report a failed open.
  explicit FileHolder(const std::filesystem::path& file)
      : handle(make_unique_handle(
            CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))) {}
  // Call at most once per object, and leave the handle alone afterwards: the thread closes it
  // through this.
  void release_after(unsigned ms) {
    releaser = std::thread([this, ms] {
      Sleep(ms);
      handle.reset();
    });
  }
  // Joins before the members are destroyed, since the thread still uses the handle. If no release
  // was asked for, the handle is closed here with the object.
  ~FileHolder() {
    if (releaser.joinable()) releaser.join();
  }
};

TEST(SettingsFile, HeldFileIsRetriedThenReportedUnreadable) {
  TempFolder dir("cfg");
  Config c;
  c.api_key = "sk-user";
  c.hotkey = "<ctrl>+f9";
  ASSERT_FALSE(write_config_file(dir.path, c).has_value());
  {
    FileHolder held(dir.path / "config.json");
    ASSERT_TRUE(held.handle);
    // Checks that the hold really blocks a single read; otherwise the timings below would prove
    // nothing.
    ASSERT_FALSE(read_whole_file(dir.path / "config.json").has_value()) << "sharing not enforced here";
    held.release_after(500);
    const auto start = GetTickCount64();
    ConfigLoad loaded = load_config_checked_in(dir.path);
    // The file is freed after about 500 ms, so a correct load must have waited. The bound of 400
    // leaves room for the clock's coarse steps and for the thread starting before the measurement.
    EXPECT_GE(GetTickCount64() - start, 400u);
    ASSERT_TRUE(loaded.config) << loaded.error;
    EXPECT_EQ(*loaded.config, c);  // the file's settings, not the defaults
  }
  {
    FileHolder held(dir.path / "config.json");
    ASSERT_TRUE(held.handle);
    const auto start = GetTickCount64();
    ConfigLoad loaded = load_config_checked_in(dir.path);
    const auto took = GetTickCount64() - start;
    // Never released this time: the load keeps trying for about a second, then gives up.
    EXPECT_GE(took, 950u);
    EXPECT_LT(took, 10000u);  // not hung
    // No config plus an error text is how the checked load tells an unreadable file from a missing
    // or invalid one, both of which give defaults.
    EXPECT_FALSE(loaded.config);
    EXPECT_NE(loaded.error.find("(os error 32)"), std::string::npos) << loaded.error;  // sharing violation
    EXPECT_EQ(load_config_in(dir.path), default_config());  // start-up: nothing to keep
  }
  // The hold ended with the block above, and the file still has the user's settings.
  EXPECT_EQ(load_config_checked_in(dir.path).config, std::optional<Config>(c));
  // Missing and invalid files are no such case: the defaults, at once.
  write_file(dir.path / "config.json", "{oops");
  EXPECT_EQ(load_config_checked_in(dir.path).config, std::optional<Config>(default_config()));
  std::filesystem::remove(dir.path / "config.json");
  const auto start = GetTickCount64();
  EXPECT_EQ(load_config_checked_in(dir.path).config, std::optional<Config>(default_config()));
  EXPECT_LT(GetTickCount64() - start, 950u);  // not retried: the held file's case above took the whole second
}

}  // namespace
