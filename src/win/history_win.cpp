#include "win/history_win.h"

#include <windows.h>

#include "core/ipc.h"
#include "win/config_win.h"
#include "win/file_win.h"
#include "win/ipc_win.h"
#include "win/log_win.h"
#include "win/unique_win.h"
#include "win/utf_win.h"

namespace {

// The per-user lock around every read-modify-write of the file, shared by the tray instance and
// the settings window. A holder that died leaves it abandoned, which the next waiter takes over.
// A holder that hangs is waited for at most 10 s; then the change goes ahead unguarded rather
// than freezing the caller.
class HistoryLock {
 public:
  HistoryLock() {
    auto sid = current_user_sid();
    std::wstring name = widen(history_mutex_name(sid ? *sid : "default"));
    handle_.reset(CreateMutexW(nullptr, FALSE, name.c_str()));
    if (!handle_) return;
    DWORD r = WaitForSingleObject(handle_.get(), 10000);
    owned_ = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
  }
  ~HistoryLock() {
    if (owned_) ReleaseMutex(handle_.get());
  }
  HistoryLock(const HistoryLock&) = delete;
  HistoryLock& operator=(const HistoryLock&) = delete;

 private:
  UniqueHandle handle_;
  bool owned_ = false;
};

std::filesystem::path history_file(const std::filesystem::path& folder) { return folder / HISTORY_FILE_NAME; }

// The file's list for a change: a missing or invalid file is the empty list; nothing when the file
// exists but cannot be read, which must then stay as it is (it may hold 20 dictations).
std::optional<std::vector<HistoryEntry>> load_for_change(const std::filesystem::path& folder, OsError& error) {
  if (folder.empty()) return std::nullopt;
  FileRead file = read_existing_file(history_file(folder), FILE_READ_RETRY_MS);
  switch (file.status) {
    case FileRead::Status::Missing: return std::vector<HistoryEntry>{};
    case FileRead::Status::Unreadable: error = file.error; return std::nullopt;
    case FileRead::Status::Ok: break;
  }
  return history_from_json(file.bytes);
}

}  // namespace

std::vector<HistoryEntry> load_history_in(const std::filesystem::path& folder) {
  OsError error;
  return load_for_change(folder, error).value_or(std::vector<HistoryEntry>{});
}

std::optional<OsError> save_history_in(const std::filesystem::path& folder, const std::vector<HistoryEntry>& list) {
  if (folder.empty()) return OsError{ERROR_PATH_NOT_FOUND};  // no data folder
  if (auto e = create_folder_all(folder)) return e;
  return write_file_atomic(history_file(folder), history_to_json(list));
}

void add_history_entry_in(const std::filesystem::path& folder, std::string_view text, const LocalTime& now) {
  auto trimmed = history_entry_text(text);
  if (!trimmed || folder.empty()) return;
  HistoryLock lock;
  OsError error;
  auto list = load_for_change(folder, error);
  if (!list) {
    write_log("WARN", "[history] history.json illisible, la dictée n'y est pas ajoutée : " + error.text());
    return;
  }
  history_insert_front(*list, HistoryEntry{history_timestamp(now), std::move(*trimmed)});
  if (auto e = save_history_in(folder, *list)) {
    write_log("WARN", "[history] history.json impossible à écrire, la dictée n'y est pas ajoutée : " + e->text());
  }
}

void add_history_entry_in(const std::filesystem::path& folder, std::string_view text) {
  add_history_entry_in(folder, text, local_time_now());
}

std::vector<HistoryEntry> remove_history_entry_in(const std::filesystem::path& folder, const HistoryEntry& shown,
                                                  std::optional<HistoryWriteFailure>* failure) {
  HistoryLock lock;
  OsError read_error{ERROR_PATH_NOT_FOUND};  // no data folder
  auto list = load_for_change(folder, read_error);
  if (!list) {  // held by another program: left as it is
    if (failure) *failure = HistoryWriteFailure{read_error, true};
    return {};
  }
  const std::vector<HistoryEntry> stored = *list;
  if (!history_remove_entry(*list, shown)) return stored;
  if (std::optional<OsError> failed = save_history_in(folder, *list)) {
    if (failure) *failure = HistoryWriteFailure{*failed, false};
    return stored;
  }
  return *list;
}

std::optional<OsError> clear_history_in(const std::filesystem::path& folder) {
  if (folder.empty()) return std::nullopt;
  HistoryLock lock;
  const auto file = history_file(folder);
  if (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
    DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return std::nullopt;  // nothing stored
  }
  clear_read_only(file);
  return write_file_atomic(file, history_to_json({}));
}

std::vector<HistoryEntry> load_history() { return load_history_in(data_dir()); }
std::optional<OsError> save_history(const std::vector<HistoryEntry>& list) { return save_history_in(data_dir(), list); }
void add_history_entry(std::string_view text) { add_history_entry_in(data_dir(), text); }

std::vector<HistoryEntry> remove_history_entry(const HistoryEntry& shown) {
  return remove_history_entry_in(data_dir(), shown);
}

std::vector<HistoryEntry> remove_history_entry(const std::vector<HistoryEntry>& shown, size_t position,
                                               std::optional<HistoryWriteFailure>* failure) {
  if (position >= shown.size()) return load_history();
  return remove_history_entry_in(data_dir(), shown[position], failure);
}

std::optional<OsError> clear_history() { return clear_history_in(data_dir()); }
