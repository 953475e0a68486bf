/*
 * Puts Win32 behind the installer plan: run_installer gathers the command line, the environment
 * and a table of callbacks, hands them to run_installer_plan and returns its status. The plan
 * reaches message boxes, tools, files, shortcuts and new processes through that table. File,
 * folder and shortcut steps report failure as an optional text, where nothing means success, and
 * Win32 codes become that text through os_error. COM has to be up before a shortcut is made, so
 * run_installer brackets the whole plan with it.
 */
#include "installer_win.h"

#include <objbase.h>
#include <objidl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "core/installer_plan.h"
#include "win/cmdline_win.h"
#include "win/file_win.h"
#include "win/process_win.h"
#include "resource_ids.h"
#include "win/unique_win.h"
#include "win/utf_win.h"

// The plan's box types go to MessageBoxW, and its answers come back, as plain numbers with no
// translation, so any difference in value must stop the build.
static_assert(BOX_OK == MB_OK && BOX_YESNO == MB_YESNO && BOX_ICON_QUESTION == MB_ICONQUESTION &&
              BOX_ICON_WARNING == MB_ICONWARNING && BOX_ICON_INFORMATION == MB_ICONINFORMATION &&
              BOX_ANSWER_YES == IDYES);

namespace {

template <class T>
struct ComRelease {
  // No null test is needed: unique_ptr calls its deleter only for a non-null pointer.
  void operator()(T* p) const noexcept { p->Release(); }
};
template <class T>
using ComPtr = std::unique_ptr<T, ComRelease<T>>;

std::string os_error_text(unsigned long code) {
  wchar_t buf[2048];
  // No insert arguments are passed, so IGNORE_INSERTS is required: a message containing "%1" keeps
  // it as text. An unknown code, or a message too long for the buffer, gives 0 and falls back to
  // the bare number.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buf,
                           static_cast<DWORD>(std::size(buf)), nullptr);
  if (n == 0) return "Erreur " + std::to_string(code);
  return narrow(std::wstring_view(buf, n));
}

std::string os_error(DWORD code) { return format_os_error(os_error_text(code), code); }

std::optional<std::wstring> own_path() {
  std::wstring buf(MAX_PATH, L'\0');
  while (true) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::nullopt;
    // A truncated path returns the full buffer size, so only a smaller count proves the path is
    // whole. The buffer doubles from 260 (520, 1040 and so on) and the last size tried is 33280.
    if (n < buf.size()) {
      buf.resize(n);
      return buf;
    }
    if (buf.size() >= 32768) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
}

bool is_directory(const std::wstring& p) {
  DWORD a = GetFileAttributesW(p.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would pass
  // for a directory.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// The folder above `p`, or nothing at a root.
std::optional<std::wstring> parent_of(std::wstring p) {
  while (!p.empty() && (p.back() == L'\\' || p.back() == L'/')) p.pop_back();
  // "C:\a\b\" has lost its trailing separator here and gives "C:\a"; "C:\" has become "C:", finds
  // no separator and gives nothing, which ends the climb in create_directories.
  size_t cut = p.find_last_of(L"\\/");
  if (cut == std::wstring::npos || cut == 0) return std::nullopt;
  return p.substr(0, cut);
}

// The bytes of one embedded RCDATA resource.
std::optional<std::pair<const void*, DWORD>> embedded_bytes(int id) {
  HRSRC res = FindResourceW(nullptr, MAKEINTRESOURCEW(id), RT_RCDATA);
  if (!res) return std::nullopt;
  HGLOBAL loaded = LoadResource(nullptr, res);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return std::nullopt;
  // The pointer refers to the loaded module itself: nothing to free, and valid while the program
  // runs.
  return std::make_pair(data, SizeofResource(nullptr, res));
}

// Creates or replaces `path`: a temporary file in the same folder, moved into place once whole,
// so that a write cut short (full disk, a kill) leaves the installed file as it was.
std::optional<std::string> write_file_in_place(const std::string& path, std::string_view bytes) {
  if (auto e = write_file_atomic(std::filesystem::path(widen(path)), bytes)) return os_error(e->code);
  return std::nullopt;
}

// Starts `exe` (a full path) and lets it run on its own.
void start_and_forget(const std::wstring& exe, const std::wstring& command_line, DWORD flags,
                      const wchar_t* work_dir) {
  start_process(exe, command_line, flags, work_dir);
}

long run_tool_and_wait(const std::string& tool, const std::vector<std::string>& args) {
  const std::wstring exe = system_program_path(widen(tool + ".exe").c_str());
  if (exe.empty()) return TOOL_NOT_STARTED;
  const auto child = start_process(exe, widen(build_command_line(narrow(exe), args)), CREATE_NO_WINDOW);
  if (!child) return TOOL_NOT_STARTED;
  // Blocks until the tool ends. A child whose exit code cannot be had is reported like one that
  // never started.
  const std::optional<DWORD> code = wait_for_exit(*child);
  return code ? static_cast<long>(*code) : TOOL_NOT_STARTED;
}

std::optional<std::string> known_profile_folder() {
  PWSTR path = nullptr;
  std::optional<std::string> out;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &path)) && path) out = narrow_strict(path);
  // Runs on failure too, as the shell function requires; freeing null does nothing.
  CoTaskMemFree(path);
  if (out && out->empty()) out.reset();
  return out;
}

InstallerEnvironment read_environment() {
  InstallerEnvironment env;
  env.local_app_data = env_utf8(L"LOCALAPPDATA");
  env.app_data = env_utf8(L"APPDATA");
  env.user_profile = env_utf8(L"USERPROFILE");
  // The shell is asked only when USERPROFILE is missing or not absolute; otherwise known_profile
  // stays unset.
  if (!env.user_profile || !is_absolute_windows_path(*env.user_profile)) env.known_profile = known_profile_folder();
  return env;
}

InstallerSystem win32_system() {
  InstallerSystem s;
  s.show_message_box = [](const MessageBoxSpec& b) { return show_message_box(b.caption, b.text, b.type); };
  s.run_tool = run_tool_and_wait;
  s.sleep_ms = [](int ms) { Sleep(static_cast<DWORD>(ms)); };
  s.create_dir_all = [](const std::string& dir) -> std::optional<std::string> {
    if (DWORD e = create_directories(widen(dir))) return os_error(e);
    return std::nullopt;
  };
  s.write_embedded = [](EmbeddedFile what, const std::string& path) -> std::optional<std::string> {
    auto bytes = embedded_bytes(what == EmbeddedFile::MainProgram ? IDR_MAIN_PROGRAM : IDR_PROGRAM_ICON);
    if (!bytes) return os_error(ERROR_RESOURCE_DATA_NOT_FOUND);
    return write_file_in_place(path, std::string_view(static_cast<const char*>(bytes->first), bytes->second));
  };
  s.copy_self = [](const std::string& dest) -> std::optional<std::string> {
    const std::optional<std::wstring> self = own_path();
    // The fallback keeps a failure from being reported with code 0, which would read as success.
    if (!self) return os_error(GetLastError() ? GetLastError() : ERROR_FILE_NOT_FOUND);
    FileRead own = read_existing_file(std::filesystem::path(*self), FILE_READ_RETRY_MS);
    if (own.status == FileRead::Status::Missing) return os_error(ERROR_FILE_NOT_FOUND);
    if (own.status == FileRead::Status::Unreadable) return os_error(own.error.code);
    return write_file_in_place(dest, own.bytes);
  };
  s.create_shortcut = create_shortcut;
  s.delete_file = [](const std::string& path) { DeleteFileW(widen(path).c_str()); };
  s.start_program = [](const std::string& exe, const std::string& work_dir) {
    // The command line repeats the quoted program path because a program expects its own name as
    // first argument.
    start_and_forget(widen(exe), widen(quote_windows_arg(exe)), 0, widen(work_dir).c_str());
  };
  s.start_removal = [](const std::string& work_dir) {
    const std::wstring cmd = system_program_path(L"cmd.exe");
    if (!cmd.empty())
      start_and_forget(cmd, widen(removal_command_line(narrow(cmd))), CREATE_NO_WINDOW, widen(work_dir).c_str());
  };
  s.os_error_text = os_error_text;
  return s;
}

}  // namespace

DWORD create_directories(const std::wstring& dir) {
  if (dir.empty()) return 0;
  if (CreateDirectoryW(dir.c_str(), nullptr)) return 0;
  // Saved at once, since is_directory makes another system call that can overwrite the last error.
  DWORD e = GetLastError();
  if (is_directory(dir)) return 0;
  // Only a missing parent is worth climbing for; access denied, for instance, is returned as it
  // is.
  if (e != ERROR_PATH_NOT_FOUND && e != ERROR_FILE_NOT_FOUND) return e;
  auto parent = parent_of(dir);
  if (!parent) return e;
  if (DWORD pe = create_directories(*parent)) return pe;
  if (CreateDirectoryW(dir.c_str(), nullptr)) return 0;
  e = GetLastError();
  // Something else may have created the folder between the two calls, which counts as success.
  return is_directory(dir) ? 0 : e;
}

int show_message_box(const std::string& caption, const std::string& text, UINT type) {
  return MessageBoxW(nullptr, widen(text).c_str(), widen(caption).c_str(), type);
}

namespace {

// A failed COM call as the error texts read: the system's message for a Win32 code inside it.
std::string hresult_error(HRESULT hr) {
  // For example 0x80070005 has the Win32 facility and yields code 5, access denied; other
  // facilities keep the whole value.
  if (HRESULT_FACILITY(hr) == FACILITY_WIN32) return os_error(HRESULT_CODE(hr));
  return os_error(static_cast<unsigned long>(hr));
}

}  // namespace

std::optional<std::string> create_shortcut(const std::string& lnk_path, const std::string& target,
                                           const std::string& icon, const std::string& work_dir) {
  IShellLinkW* raw_link = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&raw_link));
  if (FAILED(hr)) return hresult_error(hr);
  ComPtr<IShellLinkW> link(raw_link);
  // The chain stops at the first failing setter, with its result left in hr for the error text.
  if (FAILED(hr = link->SetPath(widen(target).c_str())) || FAILED(hr = link->SetIconLocation(widen(icon).c_str(), 0)) ||
      FAILED(hr = link->SetDescription(widen(SHORTCUT_DESCRIPTION).c_str())) ||
      FAILED(hr = link->SetWorkingDirectory(widen(work_dir).c_str()))) {
    return hresult_error(hr);
  }
  IPersistFile* raw_file = nullptr;
  if (FAILED(hr = link->QueryInterface(IID_PPV_ARGS(&raw_file)))) return hresult_error(hr);
  ComPtr<IPersistFile> file(raw_file);
  if (FAILED(hr = file->Save(widen(lnk_path).c_str(), TRUE))) return hresult_error(hr);
  // Some shells report success without a file: only a file on disk counts.
  if (GetFileAttributesW(widen(lnk_path).c_str()) == INVALID_FILE_ATTRIBUTES) return os_error(GetLastError());
  return std::nullopt;
}

int run_installer() {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const int status = run_installer_plan(command_line_args(), read_environment(), win32_system());
  // Only a successful initialisation may be balanced, S_FALSE included. By now create_shortcut has
  // released its COM pointers.
  if (SUCCEEDED(com)) CoUninitialize();
  return status;
}
