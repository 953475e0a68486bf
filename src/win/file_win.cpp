#include "win/file_win.h"

#include <windows.h>

#include <algorithm>
#include <atomic>

#include "core/temp_files.h"
#include "win/unique_win.h"
#include "win/utf_win.h"

std::string OsError::text() const {
  wchar_t* buf = nullptr;
  // The system allocates the buffer, hence the pointer to a pointer and the LocalFree below.
  // IGNORE_INSERTS leaves placeholders such as %1 in place, as there are no arguments to fill
  // them.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string msg;
  if (n && buf) {
    std::wstring w(buf, n);
    while (!w.empty() && (w.back() == L'\r' || w.back() == L'\n' || w.back() == L' ' || w.back() == L'\t')) w.pop_back();
    msg = narrow(w);
  } else {
    msg = "OS Error " + std::to_string(code);
  }
  if (buf) LocalFree(buf);
  return msg + " (os error " + std::to_string(code) + ")";
}

namespace {

// A malformed name counts as missing too: no file can exist under it, so retrying would only waste
// time.
bool missing_error(DWORD err) {
  return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_INVALID_NAME ||
         err == ERROR_BAD_PATHNAME;
}

// One open and read; the system error on failure.
std::optional<std::string> read_once(const std::filesystem::path& file, DWORD& err) {
  // Full sharing lets other programs open the file for writing or deletion while it is being read.
  auto h = make_unique_handle(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) {
    err = GetLastError();
    return std::nullopt;
  }
  std::string out;
  LARGE_INTEGER size{};
  // The size only serves to reserve memory. The loop reads to the end regardless, so a failed size
  // query or a growing file does no harm.
  if (GetFileSizeEx(h.get(), &size) && size.QuadPart > 0 && size.QuadPart < (1ll << 31)) {
    out.reserve(static_cast<size_t>(size.QuadPart));
  }
  char buf[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h.get(), buf, sizeof buf, &got, nullptr)) {
      err = GetLastError();
      return std::nullopt;
    }
    // A successful read of zero bytes marks the end of the file; an empty file therefore gives an
    // empty string, not nothing.
    if (got == 0) return out;
    out.append(buf, got);
  }
}

}  // namespace

std::optional<std::string> read_whole_file(const std::filesystem::path& file) {
  DWORD err = 0;
  return read_once(file, err);
}

FileRead read_existing_file(const std::filesystem::path& file, unsigned retry_ms) {
  const ULONGLONG start = GetTickCount64();
  FileRead r;
  for (;;) {
    WIN32_FILE_ATTRIBUTE_DATA info;
    DWORD err = 0;
    // Attributes are checked before opening because a folder must be reported as Missing, while
    // trying to open it would look like a held file.
    if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &info)) {
      err = GetLastError();
      if (missing_error(err)) return FileRead{};
    } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      return FileRead{};
    } else if (auto bytes = read_once(file, err)) {
      r.status = FileRead::Status::Ok;
      r.bytes = std::move(*bytes);
      return r;
    } else if (missing_error(err)) {
      return FileRead{};  // removed meanwhile
    }
    r.status = FileRead::Status::Unreadable;
    r.error = OsError{err};
    // The time is checked after an attempt, so a retry_ms of 0 still tries once. With 1000 and
    // pauses of 20 ms, there are at most about 50 attempts.
    if (GetTickCount64() - start >= retry_ms) return r;
    Sleep(20);
  }
}

namespace {

bool write_all(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    // Capping the chunk at 1 MiB keeps the size within a DWORD: 2.5 MiB goes out as 1, 1 and 0.5.
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 20));
    DWORD done = 0;
    // A write that reports success but moves no bytes would otherwise loop forever.
    if (!WriteFile(h, bytes.data(), chunk, &done, nullptr) || done == 0) return false;
    bytes.remove_prefix(done);
  }
  return true;
}

std::atomic<unsigned> g_temp_counter{0};

// Whether the process that named a temporary file has ended. Our own process is alive (another
// thread may be writing); a process that cannot be opened for another reason counts as alive.
bool writer_gone(uint32_t pid) {
  if (pid == GetCurrentProcessId()) return false;
  UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
  DWORD code = 0;
  return GetExitCodeProcess(process.get(), &code) && code != STILL_ACTIVE;
}

int64_t filetime_ms(FILETIME t) {
  return static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 10000);
}

// Temporary files "<file>.tmp-*" that an interrupted write left behind. One that a writer still
// has open cannot be deleted (it is opened without sharing); one that a writer has closed but not
// yet moved could be, so only those that no live writer can still move go.
void remove_stale_temp_files(const std::filesystem::path& file) {
  const std::wstring prefix = file.filename().wstring() + L".tmp-";
  const std::wstring pattern = (file.parent_path() / (prefix + L"*")).wstring();
  WIN32_FIND_DATAW found;
  HANDLE first = FindFirstFileW(pattern.c_str(), &found);
  if (first == INVALID_HANDLE_VALUE) return;
  UniqueFind find(first);
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  do {
    const std::wstring name = found.cFileName;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name.compare(0, prefix.size(), prefix) != 0) continue;
    TempFileFacts facts;
    auto suffix = narrow_strict(name.substr(prefix.size()));
    if (auto pid = suffix ? temp_file_writer_pid(*suffix) : std::nullopt) facts.writer_gone = writer_gone(*pid);
    facts.last_write_ms = filetime_ms(found.ftLastWriteTime);
    facts.now_ms = filetime_ms(now);
    if (temp_file_is_stale(facts)) DeleteFileW((file.parent_path() / name).c_str());
  } while (FindNextFileW(find.get(), &found));
}

}  // namespace

std::optional<OsError> write_file_atomic(const std::filesystem::path& file, std::string_view bytes) {
  remove_stale_temp_files(file);
  // A name no other writer uses at the same time: the process id and a counter.
  std::wstring tmp = file.wstring() + L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                     std::to_wstring(g_temp_counter.fetch_add(1));
  {
    // The enclosing block closes this handle before the rename, which would fail while the file is
    // open without sharing.
    auto h = make_unique_handle(
        CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) return OsError{GetLastError()};
    if (!write_all(h.get(), bytes) || !FlushFileBuffers(h.get())) {
      // The error is saved first, since closing and deleting can overwrite it. The handle must be
      // closed before the delete can succeed.
      OsError e{GetLastError()};
      h.reset();
      DeleteFileW(tmp.c_str());
      return e;
    }
  }
  // While another handle has the old file open (a reader in the other process, a virus scanner)
  // the rename fails with access denied: readers hold it only briefly, so try for up to 1 s.
  DWORD err = 0;
  for (int i = 0; i < 50; ++i) {
    if (MoveFileExW(tmp.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return std::nullopt;
    err = GetLastError();
    // Only errors that a briefly open handle can cause are worth waiting for; others end the loop
    // at once.
    if (err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION) break;
    Sleep(20);
  }
  DeleteFileW(tmp.c_str());
  return OsError{err};
}

std::optional<OsError> create_folder_all(const std::filesystem::path& folder) {
  if (folder.empty()) return OsError{ERROR_PATH_NOT_FOUND};  // no data folder: not the current one
  DWORD attrs = GetFileAttributesW(folder.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
  std::filesystem::path parent = folder.parent_path();
  if (!parent.empty() && parent != folder && parent != folder.root_path()) {
    if (auto e = create_folder_all(parent)) return e;
  }
  if (CreateDirectoryW(folder.c_str(), nullptr)) return std::nullopt;
  DWORD err = GetLastError();
  attrs = GetFileAttributesW(folder.c_str());
  // An existing plain file with this name also gives ERROR_ALREADY_EXISTS, so the attributes must
  // confirm a folder.
  if (err == ERROR_ALREADY_EXISTS && attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) {
    return std::nullopt;  // made by someone else meanwhile
  }
  return OsError{err};
}

bool clear_read_only(const std::filesystem::path& file) {
  DWORD attrs = GetFileAttributesW(file.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return false;
  if (!(attrs & FILE_ATTRIBUTE_READONLY)) return true;
  return SetFileAttributesW(file.c_str(), attrs & ~DWORD(FILE_ATTRIBUTE_READONLY)) != 0;
}
