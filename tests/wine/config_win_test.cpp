// Settings file, protected key, legacy key file, data folder and atomic replacement on Windows.
#include "win/config_win.h"

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <thread>

#include "cfg_test_util.h"
#include "core/base64.h"
#include "win/file_win.h"
#include "win/utf_win.h"

namespace {

using cfgtest::read_file;
using cfgtest::TempFolder;
using cfgtest::write_file;

// Sets an environment variable for one test and puts the old value back.
struct EnvOverride {
  std::wstring name;
  std::optional<std::wstring> old;
  EnvOverride(const wchar_t* n, const wchar_t* value) : name(n) {
    wchar_t buf[32768];
    DWORD len = GetEnvironmentVariableW(n, buf, 32768);
    if (len > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND) old = std::wstring(buf, len);
    SetEnvironmentVariableW(n, value);
  }
  ~EnvOverride() { SetEnvironmentVariableW(name.c_str(), old ? old->c_str() : nullptr); }
};

TEST(ProtectedKey, RoundTripThroughDpapi) {
  const std::string key = "sk-\xC3\xA9t\xC3\xA9-123  ";
  auto stored = protect_api_key(key);
  ASSERT_TRUE(stored);
  EXPECT_NE(*stored, key);
  EXPECT_TRUE(base64_decode(*stored).has_value());  // standard Base64 with padding
  EXPECT_EQ(stored->find(key), std::string::npos);
  EXPECT_EQ(unprotect_api_key(*stored), key);
  EXPECT_EQ(protect_api_key(""), std::string());
  EXPECT_EQ(unprotect_api_key(""), "");
}

TEST(ProtectedKey, ValuesThatDoNotUnprotectAreTheKey) {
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
  ASSERT_FALSE(write_config_file(dir.path, c).has_value());
  const std::string bytes = read_file(dir.path / "config.json");
  EXPECT_EQ(bytes.find("sk-secret"), std::string::npos);
  auto raw = parse_config_json(bytes);
  ASSERT_TRUE(raw);
  EXPECT_NE(raw->api_key, "sk-secret");
  Config expect_file = c;
  expect_file.api_key = raw->api_key;
  EXPECT_EQ(bytes, config_to_json(expect_file));  // byte form of the writer, key protected
  EXPECT_EQ(load_config_in(dir.path), c);
  // Only config.json is left: the temporary file was renamed over it.
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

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
  write_file(dir.path / "config.json", "{\"theme\": \"light\", \"autostart\": \"oui\"}");
  EXPECT_EQ(load_config_in(dir.path), default_config());
  write_file(dir.path / "config.json", "\xEF\xBB\xBF{\"theme\": \"light\"}");
  EXPECT_EQ(load_config_in(dir.path), default_config());
  std::filesystem::remove(dir.path / "config.json");
  std::filesystem::create_directory(dir.path / "config.json");  // a folder of that name
  EXPECT_EQ(load_config_in(dir.path), default_config());
}

TEST(SettingsFile, LegacyKeyFile) {
  TempFolder dir("cfg");
  write_file(dir.path / "cle.txt", "  \r\nAPI=sk-legacy \r\n ");
  EXPECT_EQ(load_config_in(dir.path).api_key, "sk-legacy");  // no settings file
  write_file(dir.path / "config.json", "{\"api_key\": \"   \", \"theme\": \"light\"}");
  Config c = load_config_in(dir.path);
  EXPECT_EQ(c.api_key, "sk-legacy");
  EXPECT_EQ(c.theme, "light");
  EXPECT_EQ(read_legacy_key(dir.path), "sk-legacy");
  write_file(dir.path / "config.json", "{\"api_key\": \"sk-own\"}");
  EXPECT_EQ(load_config_in(dir.path).api_key, "sk-own");  // only a fallback
  write_file(dir.path / "cle.txt", "API=");
  write_file(dir.path / "config.json", "{}");
  EXPECT_EQ(load_config_in(dir.path).api_key, "");
  write_file(dir.path / "cle.txt", "ApI=sk");
  EXPECT_EQ(load_config_in(dir.path).api_key, "ApI=sk");
  // Never written.
  ASSERT_FALSE(write_config_file(dir.path, default_config()).has_value());
  EXPECT_EQ(read_file(dir.path / "cle.txt"), "ApI=sk");
}

TEST(SettingsFile, WriteErrorCarriesTheSystemText) {
  TempFolder dir("cfg");
  auto err = write_config_file(dir.path / "missing" / "deeper", default_config());
  ASSERT_TRUE(err);
  EXPECT_EQ(err->code, static_cast<unsigned long>(ERROR_PATH_NOT_FOUND));
  const std::string text = err->text();
  EXPECT_NE(text.find(" (os error 3)"), std::string::npos) << text;
  EXPECT_GT(text.size(), std::string(" (os error 3)").size());
  EXPECT_FALSE(std::isspace(static_cast<unsigned char>(text[text.size() - 14]))) << text;  // message trimmed
}

TEST(DataFolder, FromEnvironmentAndKnownFolder) {
  {
    EnvOverride env(L"LOCALAPPDATA", L"C:\\Users\\t\\AppData\\Local");
    EXPECT_EQ(data_dir().wstring(), L"C:\\Users\\t\\AppData\\Local\\parlora");
  }
  {
    EnvOverride env(L"LOCALAPPDATA", L"C:\\Donn\u00e9es\\");
    EXPECT_EQ(data_dir().wstring(), L"C:\\Donn\u00e9es\\parlora");
  }
  {
    EnvOverride env(L"LOCALAPPDATA", L"");
    EXPECT_EQ(data_dir().wstring(), L"parlora");
  }
  PWSTR p = nullptr;
  ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &p)));
  const std::wstring local(p);
  CoTaskMemFree(p);
  {
    EnvOverride env(L"LOCALAPPDATA", nullptr);
    EXPECT_EQ(data_dir().wstring(), local + L"\\parlora");
  }
  {
    const std::wstring lone_surrogate = L"C:\\x" + std::wstring(1, wchar_t(0xD800));  // not valid Unicode
    EnvOverride env(L"LOCALAPPDATA", lone_surrogate.c_str());
    EXPECT_EQ(data_dir().wstring(), local + L"\\parlora");
  }
}

TEST(DataFolder, LoadConfigUsesIt) {
  TempFolder dir("cfg");
  EnvOverride env(L"LOCALAPPDATA", dir.path.c_str());
  ASSERT_FALSE(create_folder_all(data_dir()).has_value());
  Config c;
  c.model = "whisper-test";
  c.api_key = "sk-x";
  ASSERT_FALSE(write_config_file(data_dir(), c).has_value());
  EXPECT_TRUE(std::filesystem::exists(dir.path / "parlora" / "config.json"));
  EXPECT_EQ(load_config(), c);
}

TEST(Files, CreateFolderAll) {
  TempFolder dir("cfg");
  EXPECT_FALSE(create_folder_all(dir.path / "a" / "b" / "c").has_value());
  EXPECT_TRUE(std::filesystem::is_directory(dir.path / "a" / "b" / "c"));
  EXPECT_FALSE(create_folder_all(dir.path / "a" / "b").has_value());  // exists already
  write_file(dir.path / "file", "x");
  auto err = create_folder_all(dir.path / "file" / "sub");
  ASSERT_TRUE(err);
  EXPECT_NE(err->text().find("(os error "), std::string::npos);
}

TEST(Files, AtomicReplaceNeverShowsAPart) {
  TempFolder dir("cfg");
  const auto file = dir.path / "history.json";
  const std::string a(300000, 'a'), b(100000, 'b');
  ASSERT_FALSE(write_file_atomic(file, a).has_value());
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0}, bad{0};
  std::thread reader([&] {
    while (!stop) {
      auto got = read_whole_file(file);
      ++reads;
      if (!got || (*got != a && *got != b)) ++bad;
      Sleep(1);  // readers of the program hold the file for one read, not all the time
    }
  });
  for (int i = 0; i < 60; ++i) {
    auto err = write_file_atomic(file, i % 2 ? a : b);
    ASSERT_FALSE(err.has_value()) << err->text();
  }
  stop = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0) << "of " << reads.load() << " reads";
  EXPECT_GT(reads.load(), 10);
  EXPECT_EQ(read_whole_file(file), a);
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);  // no temporary file left behind
}

TEST(Files, AtomicReplaceFailureLeavesOldFile) {
  TempFolder dir("cfg");
  const auto file = dir.path / "config.json";
  ASSERT_FALSE(write_file_atomic(file, "old").has_value());
  std::filesystem::create_directory(dir.path / "target");  // cannot replace a folder by a file
  EXPECT_TRUE(write_file_atomic(dir.path / "target", "new").has_value());
  EXPECT_EQ(read_whole_file(file), "old");
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

}  // namespace
