// The installer's decisions, apart from Win32: option matching, the folders worked out from the
// environment, the uninstall entry, the child command lines, and both flows in order. The
// Win32 edge (installer/) supplies the operations through InstallerSystem.
#pragma once
#include "core/cmdline.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// ---- Command line --------------------------------------------------------------------

struct InstallerOptions {
  bool silent = false;
  bool uninstall = false;
};

// Every argument (the program's own path included) is compared whole, ASCII case ignored.
InstallerOptions parse_installer_args(const std::vector<std::string>& args);
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

// ---- Folders -------------------------------------------------------------------------

// The environment as the installer sees it. A variable is present only when it is set and
// holds valid Unicode text. `known_profile` is the shell's profile folder, looked up only when
// USERPROFILE is missing; the shared "C:\Users\Public" is never a fallback. A value that is
// not an absolute path (empty, or relative) counts as missing: a relative install folder would
// be resolved against whatever folder the program happens to start in, and so would the
// delayed removal's "rmdir /s /q Parlora".
struct InstallerEnvironment {
  std::optional<std::string> local_app_data;  // LOCALAPPDATA
  std::optional<std::string> app_data;        // APPDATA
  std::optional<std::string> user_profile;    // USERPROFILE
  std::optional<std::string> known_profile;   // FOLDERID_Profile
};

// Each folder is absent only when no profile folder could be found and the variable that
// would have replaced it is unset too.
struct InstallerFolders {
  std::optional<std::string> user_profile;
  std::optional<std::string> local_app_data;
  std::optional<std::string> roaming_app_data;
  std::optional<std::string> programs_dir;  // local application data \ Programs
  std::optional<std::string> install_dir;   // ... \ Programs \ Parlora
  std::optional<std::string> desktop_shortcut;
  std::optional<std::string> start_menu_dir;
  std::optional<std::string> start_menu_shortcut;
};

InstallerFolders installer_folders(const InstallerEnvironment& env);

// "X:\..." or a UNC path "\\server\...", either separator.
bool is_absolute_windows_path(std::string_view p);

// Joins like a Windows path: one backslash between the parts unless `base` already ends with a
// separator; an empty base gives `part` alone.
std::string join_path(std::string_view base, std::string_view part);

// ---- Installed files, shortcut, uninstall entry ----------------------------------------

constexpr const char* INSTALLED_EXE_NAME = "Parlora.exe";
constexpr const char* INSTALLED_ICON_NAME = "parlora.ico";
constexpr const char* UNINSTALLER_NAME = "uninstall.exe";
constexpr const char* SHORTCUT_NAME = "Parlora.lnk";
constexpr const char* SHORTCUT_DESCRIPTION = "Parlora - Dict\xC3\xA9" "e vocale IA souveraine Velis Norvane";
constexpr const char* UNINSTALL_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Parlora";
// The build name of the main program, ended too in case an older copy still runs under it.
constexpr const char* MAIN_PROGRAM_BUILD_NAME = "parlorix.exe";

struct RegistryValue {
  std::string name;
  std::string data;
};

// The seven REG_SZ values, in the order they are written.
std::vector<RegistryValue> uninstall_entry_values(std::string_view install_dir);

// ---- Child processes -----------------------------------------------------------------

std::vector<std::vector<std::string>> taskkill_runs();  // Parlora.exe, then the build name
std::vector<std::string> reg_add_args(const RegistryValue& value);
std::vector<std::string> reg_delete_args();

// The delayed removal runs "cmd /d /c" with this fixed text in the Programs folder, so that no
// path (and no %VAR% in one) ever reaches cmd's parser.
constexpr const char* REMOVAL_COMMAND = "ping 127.0.0.1 -n 2 >nul & rmdir /s /q Parlora";
std::string removal_command_line(std::string_view cmd_path);

// ---- Message boxes -------------------------------------------------------------------

// MessageBoxW styles and results, with the values of <winuser.h>.
constexpr unsigned BOX_OK = 0x0;
constexpr unsigned BOX_YESNO = 0x4;
constexpr unsigned BOX_ICON_QUESTION = 0x20;
constexpr unsigned BOX_ICON_WARNING = 0x30;
constexpr unsigned BOX_ICON_INFORMATION = 0x40;
constexpr int BOX_ANSWER_YES = 6;

struct MessageBoxSpec {
  std::string caption;
  std::string text;
  unsigned type;
};

MessageBoxSpec welcome_box();
MessageBoxSpec folder_error_box(std::string_view error_text);
MessageBoxSpec write_error_box(std::string_view error_text);
MessageBoxSpec install_end_box();
MessageBoxSpec uninstall_confirm_box();
MessageBoxSpec uninstall_end_box();

// "<system message> (os error <code>)", the system message with trailing white space removed.
std::string format_os_error(std::string_view system_message, unsigned long code);

// ---- The two flows -------------------------------------------------------------------

enum class EmbeddedFile { MainProgram, Icon };

// What the flows need from the system. Failures the flows report come back as error texts
// (format_os_error); every other failure is the edge's to swallow.
struct InstallerSystem {
  std::function<int(const MessageBoxSpec&)> show_message_box;
  // Starts a system tool ("taskkill", "reg") from the system folder and waits for it; its exit
  // status, or TOOL_NOT_STARTED.
  std::function<long(const std::string& tool, const std::vector<std::string>& args)> run_tool;
  std::function<void(int milliseconds)> sleep_ms;
  std::function<std::optional<std::string>(const std::string& dir)> create_dir_all;
  // Writes a temporary file in the same folder and moves it into place, so that a write cut
  // short never leaves a part of the file where a working one was.
  std::function<std::optional<std::string>(EmbeddedFile what, const std::string& path)> write_embedded;
  // The running installer copied to `dest`, the same way.
  std::function<std::optional<std::string>(const std::string& dest)> copy_self;
  std::function<std::optional<std::string>(const std::string& lnk, const std::string& target,
                                           const std::string& icon, const std::string& work_dir)>
      create_shortcut;
  std::function<void(const std::string& path)> delete_file;
  // Starts the installed program with default creation flags, not waited for.
  std::function<void(const std::string& exe, const std::string& work_dir)> start_program;
  // Starts the delayed removal (cmd with REMOVAL_COMMAND in `work_dir`), not waited for.
  std::function<void(const std::string& work_dir)> start_removal;
  // The system's text for an error code (used when no folder can be worked out at all).
  std::function<std::string(unsigned long code)> os_error_text;
};

constexpr long TOOL_NOT_STARTED = -1;

// The exit status of an install whose uninstaller, shortcuts or uninstall entry failed.
constexpr int INSTALL_INCOMPLETE_EXIT = 1;

// The closing box of an install that put Parlora.exe in place but failed elsewhere: one line
// per failure (what, then the error text).
MessageBoxSpec incomplete_install_box(const std::vector<std::string>& failures);

// The exit status: 0, or INSTALL_INCOMPLETE_EXIT when the uninstaller, a shortcut or the uninstall
// entry failed (reported by incomplete_install_box unless silent). A No, and the two failures
// that end the install early (folder, Parlora.exe), keep 0.
int run_install_flow(const InstallerOptions& options, const InstallerFolders& folders, const InstallerSystem& sys);
void run_uninstall_flow(const InstallerOptions& options, const InstallerFolders& folders, const InstallerSystem& sys);
// Parses the arguments and runs the flow they ask for; the exit status.
int run_installer_plan(const std::vector<std::string>& args, const InstallerEnvironment& env,
                       const InstallerSystem& sys);
