// The mode decision of Parlora.exe and the single-instance probe of each mode. Pure logic: the
// Win32 entry (main_win.cpp) supplies the operations and runs it on the main thread.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

enum class EntryMode { Toggle, Settings, Tray };

inline constexpr const char* LINE_TOGGLE_SENT = "Commande toggle transmise à l'instance active.";
inline constexpr const char* LINE_ALREADY_RUNNING =
    "Parlora est déjà en cours d'exécution dans la barre des tâches.";
inline constexpr const char* LINE_SETTINGS_FOCUSED =
    "Une fenêtre de paramètres est déjà ouverte, elle a été remise au premier plan.";
inline constexpr const char* LINE_SETTINGS_SENT = "Commande settings transmise à l'instance active.";

// True when any element, the program path included, is exactly "--toggle".
bool has_toggle(const std::vector<std::string>& args);
// "--toggle" anywhere wins over "--settings"/"--dialog" as first argument; anything else is tray.
EntryMode decide_mode(const std::vector<std::string>& args);
// The tab name handed to the settings window: element 2 when there is one.
std::optional<std::string> settings_tab_argument(const std::vector<std::string>& args);

struct EntryOps {
  std::function<bool(const std::string& command)> send_pipe_command;
  std::function<bool()> focus_settings_window;
  // Takes the per-user instance mutex for the rest of the process; false when another process
  // holds it (a tray instance is running or starting).
  std::function<bool()> acquire_instance;
  std::function<void(const std::string& line)> print_line;
  std::function<void(const std::optional<std::string>& tab)> run_settings_window;
  // Runs the tray instance until its loop ends; pending_toggle makes it post one Toggle.
  std::function<void(bool pending_toggle)> run_tray;
};

// Runs the chosen mode to its end; returns the process exit status (always 0).
int run_entry(const std::vector<std::string>& args, const EntryOps& ops);

