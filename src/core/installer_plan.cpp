#include "core/installer_plan.h"

#include "core/endpoints.h"

// ---- Command line --------------------------------------------------------------------

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  // Equal lengths are what let the loop index both texts. Bytes outside A to Z, accented letters
  // included, must match exactly.
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Order does not matter and unknown arguments are ignored. Both flags can be set together, which
// gives a silent uninstall.
InstallerOptions parse_installer_args(const std::vector<std::string>& args) {
  InstallerOptions o;
  for (const std::string& a : args) {
    if (equals_ignore_ascii_case(a, "/s") || equals_ignore_ascii_case(a, "--silent")) o.silent = true;
    if (equals_ignore_ascii_case(a, "/uninstall") || equals_ignore_ascii_case(a, "/u")) o.uninstall = true;
  }
  return o;
}

// ---- Folders -------------------------------------------------------------------------

std::string join_path(std::string_view base, std::string_view part) {
  std::string out(base);
  // An empty base yields the part alone, without a leading separator that would make it
  // root-relative. "C:\" is not given a second backslash.
  if (!out.empty() && out.back() != '\\' && out.back() != '/') out += '\\';
  out += part;
  return out;
}

bool is_absolute_windows_path(std::string_view p) {
  auto sep = [](char c) { return c == '\\' || c == '/'; };
  // "C:\x" passes, but "C:x" does not: it depends on the current folder of that drive. "\x" is
  // refused too, as it names no drive.
  const bool drive = p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) &&
                     p[1] == ':' && sep(p[2]);
  const bool unc = p.size() >= 3 && sep(p[0]) && sep(p[1]) && !sep(p[2]);
  return drive || unc;
}

namespace {

// A relative or empty value is treated as if it were not set, so that the fallbacks of
// installer_folders apply to it.
std::optional<std::string> absolute_only(const std::optional<std::string>& v) {
  if (v && is_absolute_windows_path(*v)) return v;
  return std::nullopt;
}

}  // namespace

InstallerFolders installer_folders(const InstallerEnvironment& raw) {
  const InstallerEnvironment env = {absolute_only(raw.local_app_data), absolute_only(raw.app_data),
                                    absolute_only(raw.user_profile), absolute_only(raw.known_profile)};
  InstallerFolders f;
  // The profile from the environment wins over the known one. With only a known profile of
  // C:\Users\x, the install folder becomes C:\Users\x\AppData\Local\Programs\Parlora.
  f.user_profile = env.user_profile ? env.user_profile : env.known_profile;
  if (env.local_app_data) {
    f.local_app_data = env.local_app_data;
  } else if (f.user_profile) {
    f.local_app_data = *f.user_profile + "\\AppData\\Local";
  }
  if (env.app_data) {
    f.roaming_app_data = env.app_data;
  } else if (f.user_profile) {
    f.roaming_app_data = *f.user_profile + "\\AppData\\Roaming";
  }
  // programs_dir and install_dir are set together or not at all; the uninstall flow relies on the
  // first, the install flow on the second.
  if (f.local_app_data) {
    f.programs_dir = join_path(*f.local_app_data, "Programs");
    f.install_dir = join_path(*f.programs_dir, "Parlora");
  }
  if (f.user_profile) f.desktop_shortcut = join_path(join_path(*f.user_profile, "Desktop"), SHORTCUT_NAME);
  if (f.roaming_app_data) {
    std::string dir = *f.roaming_app_data;
    for (const char* part : {"Microsoft", "Windows", "Start Menu", "Programs"}) dir = join_path(dir, part);
    f.start_menu_dir = dir;
    f.start_menu_shortcut = join_path(dir, SHORTCUT_NAME);
  }
  return f;
}

// ---- Uninstall entry -----------------------------------------------------------------

std::vector<RegistryValue> uninstall_entry_values(std::string_view install_dir) {
  const std::string dir(install_dir);
  // The uninstaller path is quoted because a profile folder may contain spaces, and "/uninstall"
  // selects the right flow when Windows runs the entry. The ",0" picks the first icon of the icon
  // file.
  return {
      {"DisplayName", "Parlora (Velis Norvane)"},
      {"DisplayVersion", PARLORA_VERSION_TEXT},
      {"Publisher", "Norvane / Tessaly"},
      {"DisplayIcon", join_path(dir, INSTALLED_ICON_NAME) + ",0"},
      {"InstallLocation", dir},
      {"UninstallString", "\"" + join_path(dir, UNINSTALLER_NAME) + "\" /uninstall"},
      {"URLInfoAbout", WEB_SITE_URL},
  };
}

// ---- Child processes -----------------------------------------------------------------

std::vector<std::vector<std::string>> taskkill_runs() {
  // "/F" ends the processes by force and "/IM" selects them by image name, so one run is needed
  // for each name the program can have.
  return {{"/F", "/IM", INSTALLED_EXE_NAME}, {"/F", "/IM", MAIN_PROGRAM_BUILD_NAME}};
}

std::vector<std::string> reg_add_args(const RegistryValue& value) {
  // "/f" overwrites an existing value without asking, which lets a reinstallation update the
  // entry. With no "/t", reg writes a plain string (REG_SZ).
  return {"add", UNINSTALL_KEY, "/v", value.name, "/d", value.data, "/f"};
}

// With no "/v" the whole key goes, with all its values.
std::vector<std::string> reg_delete_args() { return {"delete", UNINSTALL_KEY, "/f"}; }

std::string removal_command_line(std::string_view cmd_path) {
  // cmd takes everything after "/c" as one command text: it is fixed and holds no path.
  return quote_windows_arg(cmd_path) + " /d /c " + REMOVAL_COMMAND;
}

// ---- Message boxes -------------------------------------------------------------------

MessageBoxSpec welcome_box() {
  return {std::string("Installation de Parlora v") + PARLORA_VERSION_TEXT,
          std::string("Bienvenue dans l'assistant d'installation de Parlora v") + PARLORA_VERSION_TEXT +
              " !\n\nParlora est un outil souverain de dictée vocale propulsé par l'IA Velis de la Norvane.\n\n"
              "L'application sera installée dans votre dossier utilisateur :\n%LOCALAPPDATA%\\Programs\\Parlora\n\n"
              "Des raccourcis seront créés sur votre Bureau et dans le menu Démarrer.\n\nSouhaitez-vous continuer ?",
          BOX_YESNO | BOX_ICON_QUESTION};
}

MessageBoxSpec folder_error_box(std::string_view error_text) {
  return {"Erreur d'installation", "Impossible de créer le dossier d'installation :\n" + std::string(error_text),
          BOX_OK | BOX_ICON_WARNING};
}

MessageBoxSpec write_error_box(std::string_view error_text) {
  return {"Erreur d'installation", "Impossible d'écrire Parlora.exe :\n" + std::string(error_text),
          BOX_OK | BOX_ICON_WARNING};
}

MessageBoxSpec install_end_box() {
  return {"Installation terminée",
          "Parlora a été installé avec succès !\n\nDes raccourcis ont été ajoutés sur votre Bureau et dans le menu "
          "Démarrer.\n\nSouhaitez-vous lancer Parlora dès maintenant ?",
          BOX_YESNO | BOX_ICON_INFORMATION};
}

MessageBoxSpec incomplete_install_box(const std::vector<std::string>& failures) {
  std::string text = "Parlora.exe a été installé, mais l'installation est incomplète :\n";
  for (const std::string& f : failures) text += "\n- " + f;
  text += "\n\nRelancez l'installation pour la terminer.";
  return {"Erreur d'installation", text, BOX_OK | BOX_ICON_WARNING};
}

MessageBoxSpec uninstall_confirm_box() {
  return {"Désinstallation de Parlora", "Êtes-vous sûr de vouloir désinstaller Parlora ?",
          BOX_YESNO | BOX_ICON_QUESTION};
}

MessageBoxSpec uninstall_end_box() {
  return {"Désinstallation", "Parlora a été désinstallé avec succès.", BOX_OK | BOX_ICON_INFORMATION};
}

std::string format_os_error(std::string_view system_message, unsigned long code) {
  // Windows system messages usually end in a line break, which would split the text before the
  // code: "Access is denied.\r\n" with code 5 becomes "Access is denied. (os error 5)".
  size_t end = system_message.size();
  while (end > 0) {
    char c = system_message[end - 1];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
    --end;
  }
  return std::string(system_message.substr(0, end)) + " (os error " + std::to_string(code) + ")";
}

// ---- The two flows -------------------------------------------------------------------

namespace {

constexpr unsigned long PATH_NOT_FOUND_CODE = 3;  // ERROR_PATH_NOT_FOUND

bool ask(const InstallerOptions& o, const InstallerSystem& sys, const MessageBoxSpec& box) {
  // Silent mode counts as a yes, and the short circuit means no box is shown.
  return o.silent || sys.show_message_box(box) == BOX_ANSWER_YES;
}

void end_running_copies(const InstallerSystem& sys) {
  // The results are ignored, since taskkill also reports an error when no such process is running,
  // the usual case on a first installation.
  for (const auto& args : taskkill_runs()) sys.run_tool("taskkill", args);
}

}  // namespace

// INSTALL_INCOMPLETE_EXIT is returned only for failures noted after the main program has been
// written; every earlier exit returns 0.
int run_install_flow(const InstallerOptions& o, const InstallerFolders& f, const InstallerSystem& sys) {
  if (!ask(o, sys, welcome_box())) return 0;
  end_running_copies(sys);
  // Ended processes may need a moment to release their executable, and Windows does not let a
  // running one be overwritten.
  sys.sleep_ms(300);

  std::optional<std::string> err;
  if (f.install_dir) {
    err = sys.create_dir_all(*f.install_dir);
  } else {
    // With no install folder known, the user sees the same box as for a failed creation, worded as
    // a "path not found" system error.
    err = format_os_error(sys.os_error_text(PATH_NOT_FOUND_CODE), PATH_NOT_FOUND_CODE);
  }
  if (err) {
    if (!o.silent) sys.show_message_box(folder_error_box(*err));
    return 0;
  }
  // Dereferencing is valid here: a missing install_dir always sets `err` above, and that path has
  // returned.
  const std::string& dir = *f.install_dir;
  const std::string exe = join_path(dir, INSTALLED_EXE_NAME);
  const std::string icon = join_path(dir, INSTALLED_ICON_NAME);
  if (auto werr = sys.write_embedded(EmbeddedFile::MainProgram, exe)) {
    if (!o.silent) sys.show_message_box(write_error_box(*werr));
    return 0;
  }
  sys.write_embedded(EmbeddedFile::Icon, icon);

  // Past this point Parlora.exe works; what fails is said at the end instead of a success.
  std::vector<std::string> failures;
  // Besides noting the failure, the result decides below whether an uninstall entry is written at
  // all.
  const bool uninstaller = [&] {
    auto e = sys.copy_self(join_path(dir, UNINSTALLER_NAME));
    if (e) failures.push_back(std::string("copie de ") + UNINSTALLER_NAME + " : " + *e);
    return !e;
  }();

  if (f.start_menu_dir) sys.create_dir_all(*f.start_menu_dir);
  const struct {
    const std::optional<std::string>& path;
    const char* what;
  } shortcuts[] = {{f.desktop_shortcut, "raccourci du Bureau"}, {f.start_menu_shortcut, "raccourci du menu Démarrer"}};
  for (const auto& lnk : shortcuts) {
    // An unknown folder is skipped without counting as a failure. If one shortcut fails, the other
    // is still tried.
    if (!lnk.path) continue;
    // The inner parentheses are needed: " : " + *e makes a std::string first, as two C strings
    // cannot be added.
    if (auto e = sys.create_shortcut(*lnk.path, exe, icon, dir)) failures.push_back(lnk.what + (" : " + *e));
  }

  // An entry whose uninstaller is missing, or that lacks values, would be a broken one.
  if (!uninstaller) {
    failures.push_back(std::string("entrée de désinstallation : non créée, faute de ") + UNINSTALLER_NAME);
  } else {
    // One reg run per value, stopping at the first that fails, so a single failure line is
    // reported for the entry.
    for (const RegistryValue& v : uninstall_entry_values(dir)) {
      const long status = sys.run_tool("reg", reg_add_args(v));
      if (status == 0) continue;
      failures.push_back("entrée de désinstallation : valeur " + v.name + " non écrite (" +
                         (status == TOOL_NOT_STARTED ? std::string("reg n'a pas pu être lancé")
                                                     : "reg a échoué, code " + std::to_string(status)) +
                         ")");
      // Takes back the values already written: if the third one fails, the first two go as well,
      // and no partial entry is meant to stay listed.
      sys.run_tool("reg", reg_delete_args());
      break;
    }
  }

  // Any noted failure replaces the success box and its offer to launch the program.
  if (!failures.empty()) {
    if (!o.silent) sys.show_message_box(incomplete_install_box(failures));
    return INSTALL_INCOMPLETE_EXIT;
  }
  // A silent installation never starts the program, because the question is not asked.
  if (!o.silent && sys.show_message_box(install_end_box()) == BOX_ANSWER_YES) sys.start_program(exe, dir);
  return 0;
}

void run_uninstall_flow(const InstallerOptions& o, const InstallerFolders& f, const InstallerSystem& sys) {
  if (!ask(o, sys, uninstall_confirm_box())) return;
  end_running_copies(sys);
  if (f.desktop_shortcut) sys.delete_file(*f.desktop_shortcut);
  if (f.start_menu_shortcut) sys.delete_file(*f.start_menu_shortcut);
  // Runs even when no folder could be resolved, since the key does not depend on them.
  sys.run_tool("reg", reg_delete_args());
  // The closing box comes first: while it is open this process still holds uninstall.exe, so
  // the removal starts only once nothing of ours is left waiting in the folder.
  if (!o.silent) sys.show_message_box(uninstall_end_box());
  // Receives the parent "Programs" folder, not the install folder itself. Without a known local
  // data folder no removal is started.
  if (f.programs_dir) sys.start_removal(*f.programs_dir);
}

int run_installer_plan(const std::vector<std::string>& args, const InstallerEnvironment& env,
                       const InstallerSystem& sys) {
  const InstallerOptions o = parse_installer_args(args);
  const InstallerFolders f = installer_folders(env);
  // Uninstalling takes precedence over installing and returns 0 whatever its steps gave, since
  // run_uninstall_flow reports nothing back.
  if (o.uninstall) {
    run_uninstall_flow(o, f, sys);
    return 0;
  }
  return run_install_flow(o, f, sys);
}
