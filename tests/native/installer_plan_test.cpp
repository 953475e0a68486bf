/*
 * Checks the installer's decisions without touching a real system. The first tests cover the
 * building blocks: options, folders, registry values, command lines and error texts. The flow
 * tests then hand run_installer_plan a set of callbacks from FakeSystem, which log each operation
 * as one line and return scripted answers or errors. Comparing the whole log checks at once what
 * was done, in which order, and that nothing else happened.
 */
#include "core/installer_plan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <random>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// ---- Options -------------------------------------------------------------------------

TEST(InstallerOptions, ArgumentsAreComparedWholeIgnoringAsciiCaseOnly) {
  struct Case {
    std::vector<std::string> args;
    bool silent, uninstall;
  } cases[] = {
      {{"C:\\setup.exe"}, false, false},
      {{"setup.exe", "/s"}, true, false},
      {{"setup.exe", "/S"}, true, false},
      {{"setup.exe", "--silent"}, true, false},
      {{"setup.exe", "--SILENT"}, true, false},
      {{"setup.exe", "--SiLeNt"}, true, false},
      {{"setup.exe", "/u"}, false, true},
      {{"setup.exe", "/U"}, false, true},
      {{"setup.exe", "/uninstall"}, false, true},
      {{"setup.exe", "/UnInstall"}, false, true},
      {{"setup.exe", "/U", "/S"}, true, true},
      {{"setup.exe", "/s", "x", "/u"}, true, true},  // order and other arguments do not matter
      {{"/s"}, true, false},                          // the program's own path counts too
      // Near misses have no effect.
      {{"setup.exe", "-s"}, false, false},
      {{"setup.exe", "/s2"}, false, false},
      {{"setup.exe", "/silent"}, false, false},
      {{"setup.exe", "-silent"}, false, false},
      {{"setup.exe", "--silent="}, false, false},
      {{"setup.exe", "/u:"}, false, false},
      {{"setup.exe", "/uninstall:"}, false, false},
      {{"setup.exe", "-u"}, false, false},
      {{"setup.exe", " /s"}, false, false},
      {{"setup.exe", "/s "}, false, false},
      {{"setup.exe", "/u /s"}, false, false},  // one argument holding both
      {{"setup.exe", "/"}, false, false},
      {{"setup.exe", ""}, false, false},
      // Only ASCII letters fold: U+017F (long s) and U+0130 (capital I with dot) are not s and i.
      {{"setup.exe", "/\xC5\xBF"}, false, false},
      {{"setup.exe", "--S\xC4\xB0LENT"}, false, false},
  };
  for (const Case& c : cases) {
    // Brackets show where each argument begins and ends, so a failure message tells "/u /s" as one
    // argument from the same text as two.
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "]";
    InstallerOptions o = parse_installer_args(c.args);
    EXPECT_EQ(o.silent, c.silent) << shown;
    EXPECT_EQ(o.uninstall, c.uninstall) << shown;
  }
}

// ---- Folders -------------------------------------------------------------------------

TEST(InstallerFolders, FromTheEnvironmentWithFallbacks) {
  using O = std::optional<std::string>;
  // The environment holds LOCALAPPDATA, APPDATA, USERPROFILE and the shell's profile folder, in
  // that order. An unset expected value means that the folder must stay unknown, not become an
  // empty path. The first two variables fall back to AppData\Local and AppData\Roaming under the
  // profile, which is USERPROFILE if usable and otherwise the shell's folder.
  struct Case {
    const char* what;
    InstallerEnvironment env;
    O install, desktop, start_menu_dir;
  } cases[] = {
      {"all set",
       {O("C:\\L"), O("C:\\R"), O("C:\\U"), O("C:\\K")},
       O("C:\\L\\Programs\\Parlora"),
       O("C:\\U\\Desktop\\Parlora.lnk"),
       O("C:\\R\\Microsoft\\Windows\\Start Menu\\Programs")},
      {"LOCALAPPDATA unset",
       {{}, O("C:\\R"), O("C:\\U"), {}},
       O("C:\\U\\AppData\\Local\\Programs\\Parlora"),
       O("C:\\U\\Desktop\\Parlora.lnk"),
       O("C:\\R\\Microsoft\\Windows\\Start Menu\\Programs")},
      {"APPDATA unset",
       {O("C:\\L"), {}, O("C:\\U"), {}},
       O("C:\\L\\Programs\\Parlora"),
       O("C:\\U\\Desktop\\Parlora.lnk"),
       O("C:\\U\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs")},
      {"USERPROFILE unset: the shell's profile folder",
       {{}, {}, {}, O("C:\\Users\\kim")},
       O("C:\\Users\\kim\\AppData\\Local\\Programs\\Parlora"),
       O("C:\\Users\\kim\\Desktop\\Parlora.lnk"),
       O("C:\\Users\\kim\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs")},
      {"USERPROFILE wins over the shell's folder",
       {{}, {}, O("D:\\P"), O("C:\\Users\\kim")},
       O("D:\\P\\AppData\\Local\\Programs\\Parlora"),
       O("D:\\P\\Desktop\\Parlora.lnk"),
       O("D:\\P\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs")},
      {"no profile at all, LOCALAPPDATA and APPDATA set",
       {O("C:\\L"), O("C:\\R"), {}, {}},
       O("C:\\L\\Programs\\Parlora"),
       {},
       O("C:\\R\\Microsoft\\Windows\\Start Menu\\Programs")},
      {"nothing known", {{}, {}, {}, {}}, {}, {}, {}},
      {"empty and relative values count as unset",
       {O(""), O("AppData\\Roaming"), O(""), O("C:\\Users\\kim")},
       O("C:\\Users\\kim\\AppData\\Local\\Programs\\Parlora"),
       O("C:\\Users\\kim\\Desktop\\Parlora.lnk"),
       O("C:\\Users\\kim\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs")},
      {"drive-relative and rooted values count as unset, UNC paths do not",
       {O("C:Local"), O("\\Roaming"), O("\\\\srv\\home\\kim"), {}},
       O("\\\\srv\\home\\kim\\AppData\\Local\\Programs\\Parlora"),
       O("\\\\srv\\home\\kim\\Desktop\\Parlora.lnk"),
       O("\\\\srv\\home\\kim\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs")},
      {"a relative profile with nothing else: no folder at all", {{}, {}, O("."), {}}, {}, {}, {}},
      {"trailing separator",
       {O("C:\\L\\"), O("C:\\R/"), O("C:\\U\\"), {}},
       O("C:\\L\\Programs\\Parlora"),
       O("C:\\U\\Desktop\\Parlora.lnk"),
       O("C:\\R/Microsoft\\Windows\\Start Menu\\Programs")},
      {"spaces and apostrophes kept as they are",
       {O("C:\\Users\\Jo O'Neil\\App Data"), O("C:\\Users\\Ren\xC3\xA9\xE2\x80\x99s"), O("C:\\Users\\A B"), {}},
       O("C:\\Users\\Jo O'Neil\\App Data\\Programs\\Parlora"),
       O("C:\\Users\\A B\\Desktop\\Parlora.lnk"),
       O("C:\\Users\\Ren\xC3\xA9\xE2\x80\x99s\\Microsoft\\Windows\\Start Menu\\Programs")},
  };
  for (const Case& c : cases) {
    InstallerFolders f = installer_folders(c.env);
    EXPECT_EQ(f.install_dir, c.install) << c.what;
    EXPECT_EQ(f.desktop_shortcut, c.desktop) << c.what;
    EXPECT_EQ(f.start_menu_dir, c.start_menu_dir) << c.what;
    // The shortcut must exist exactly when its folder does; a bare "\Parlora.lnk" would point to
    // the root of the current drive.
    EXPECT_EQ(f.start_menu_shortcut, c.start_menu_dir ? O(*c.start_menu_dir + "\\Parlora.lnk") : O()) << c.what;
    if (c.install) {
      // programs_dir is the parent of the install folder: C:\L\Programs\Parlora loses its last 8
      // characters and leaves C:\L\Programs. The uninstall flow starts the removal there.
      EXPECT_EQ(f.programs_dir, c.install->substr(0, c.install->size() - std::string("\\Parlora").size()))
          << c.what;
    }
    // The install is per user, so none of these paths may lead into the profile shared by all
    // users.
    for (const O& p : {f.user_profile, f.local_app_data, f.roaming_app_data, f.install_dir, f.desktop_shortcut}) {
      if (p) {
        EXPECT_EQ(p->find("Public"), std::string::npos) << c.what;
      }
    }
  }
}

// ---- Uninstall entry -----------------------------------------------------------------

TEST(InstallerEntry, SevenValuesInOrderForAFolderWithSpaces) {
  const std::string dir = "C:\\Users\\Jo O'Neil\\AppData\\Local\\Programs\\Parlora";
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& v : uninstall_entry_values(dir)) got.emplace_back(v.name, v.data);
  // The order counts, because the flow tests expect the "reg add" runs in the same sequence. Only
  // UninstallString puts quotes around the path: it is a command line, and the space in "Jo
  // O'Neil" would otherwise cut the program name short. InstallLocation and DisplayIcon keep the
  // path bare.
  EXPECT_THAT(got, ElementsAre(std::pair<std::string, std::string>("DisplayName", "Parlora (Velis Norvane)"),
                               std::pair<std::string, std::string>("DisplayVersion", "3.1.0"),
                               std::pair<std::string, std::string>("Publisher", "Norvane / Tessaly"),
                               std::pair<std::string, std::string>("DisplayIcon", dir + "\\parlora.ico,0"),
                               std::pair<std::string, std::string>("InstallLocation", dir),
                               std::pair<std::string, std::string>(
                                   "UninstallString", "\"" + dir + "\\uninstall.exe\" /uninstall"),
                               std::pair<std::string, std::string>("URLInfoAbout", "https://parlora.fr/")));
}

// ---- Command lines -------------------------------------------------------------------

namespace {

// The usual Windows parsing of a command line (the C runtime's rules for argv).
std::vector<std::string> parse_windows_command_line(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  const size_t n = line.size();
  while (true) {
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    // A blank ends the argument only outside quotes. A quote that is never closed therefore takes
    // in the rest of the line.
    while (i < n && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      if (line[i] == '\\') {
        // Backslashes are special only in front of a quote, so the whole run is counted before
        // deciding. Each pair then gives one backslash, and an odd one left over makes the quote
        // literal: three backslashes and a quote give one backslash and a quote.
        size_t k = 0;
        while (i < n && line[i] == '\\') ++k, ++i;
        if (i < n && line[i] == '"') {
          arg.append(k / 2, '\\');
          // After an even count i stays on the quote, so the next pass treats it as an opening or
          // closing one.
          if (k % 2) {
            arg += '"';
            ++i;
          }
        } else {
          // No quote follows, so each backslash stands for itself and C:\ab comes through
          // unchanged.
          arg.append(k, '\\');
        }
      } else if (line[i] == '"') {
        // Inside quotes a doubled quote stands for one literal quote, and the quoted part goes on
        // after it.
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          arg += '"';
          i += 2;
          continue;
        }
        // A plain quote only switches the mode and is not part of the argument.
        quoted = !quoted;
        ++i;
      } else {
        arg += line[i++];
      }
    }
    // Pushed even if empty: a pair of quotes with nothing between them is an argument of its own.
    out.push_back(arg);
  }
  return out;
}

}  // namespace

TEST(InstallerCommandLine, QuotingExamples) {
  const std::pair<std::string, std::string> cases[] = {
      {"reg", "reg"},
      {"/F", "/F"},
      {"", "\"\""},
      {"Start Menu", "\"Start Menu\""},
      {"C:\\a b\\", "\"C:\\a b\\\\\""},
      {"C:\\ab\\", "C:\\ab\\"},  // no quoting needed: the backslash stays single
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"tab\there", "\"tab\there\""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(quote_windows_arg(in), want) << in;
}

TEST(InstallerCommandLine, EveryArgumentComesBackUnchanged) {
  std::vector<std::string> samples = {
      "", " ", "\"", "\\", "\\\\", "\\\"", "a\\\\\"b\\", "C:\\Users\\A B\\", "O'Neil", "Ren\xC3\xA9\xE2\x80\x99s",
      "\"C:\\Users\\A B\\AppData\\Local\\Programs\\Parlora\\uninstall.exe\" /uninstall", "%LOCALAPPDATA%", "a&b|c>d",
  };
  // Plus random texts over the characters that matter to the parser.
  std::mt19937 rng(7);
  // The fixed seed gives the same samples on every run, so a failing text can be reproduced.
  const std::string alphabet = "a \\\"\t'&%";
  for (int i = 0; i < 500; ++i) {
    std::string s;
    // The length, 0 to 8, is drawn once before the loop; only the characters are drawn inside it.
    for (int len = static_cast<int>(rng() % 9); len > 0; --len) s += alphabet[rng() % alphabet.size()];
    samples.push_back(s);
  }
  for (const std::string& s : samples) {
    // Plain arguments stand on both sides of the sample, so a quoting mistake that swallows or
    // splits a neighbour shows up. s + s moves the sample's end into the middle of an argument: a
    // final backslash may then stand right before a quote.
    const std::vector<std::string> args = {"add", s, "/d", s + s, "/f"};
    const std::string line = build_command_line("C:\\windows\\system32\\reg.exe", args);
    std::vector<std::string> want = {"C:\\windows\\system32\\reg.exe"};
    want.insert(want.end(), args.begin(), args.end());
    EXPECT_EQ(parse_windows_command_line(line), want) << line;
  }
}

TEST(InstallerCommandLine, ToolArgumentsAndTheFixedRemovalText) {
  EXPECT_THAT(taskkill_runs(), ElementsAre(ElementsAre("/F", "/IM", "Parlora.exe"),
                                           ElementsAre("/F", "/IM", "parlorix.exe")));
  // The value with a space is a single, unquoted element here; quoting belongs to the later step
  // that builds the command line.
  EXPECT_THAT(reg_add_args({"InstallLocation", "C:\\A B\\Parlora"}),
              ElementsAre("add", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Parlora", "/v",
                          "InstallLocation", "/d", "C:\\A B\\Parlora", "/f"));
  EXPECT_THAT(reg_delete_args(),
              ElementsAre("delete", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Parlora", "/f"));
  // Only the path of cmd.exe is quoted, and only if it needs it. The rest must reach cmd as it is,
  // because > and & lose their meaning inside quotes. Two pings to the local machine take about a
  // second, which delays rmdir. The folder name is relative, so the command deletes the right one
  // only if it starts in the parent of the install folder.
  EXPECT_EQ(removal_command_line("C:\\windows\\system32\\cmd.exe"),
            "C:\\windows\\system32\\cmd.exe /d /c ping 127.0.0.1 -n 2 >nul & rmdir /s /q Parlora");
  EXPECT_EQ(removal_command_line("C:\\Win Dir\\system32\\cmd.exe"),
            "\"C:\\Win Dir\\system32\\cmd.exe\" /d /c ping 127.0.0.1 -n 2 >nul & rmdir /s /q Parlora");
}

TEST(InstallerErrors, SystemMessageWithCode) {
  // The line break that ends a system message is removed before the code is added. An empty
  // message still leaves the space in front of the bracket.
  EXPECT_EQ(format_os_error("Acc\xC3\xA8s refus\xC3\xA9.\r\n", 5), "Acc\xC3\xA8s refus\xC3\xA9. (os error 5)");
  EXPECT_EQ(format_os_error("", 1234), " (os error 1234)");
  // Here too the literal is split after \xA9, because the e that follows is a hex digit.
  EXPECT_EQ(folder_error_box("x (os error 5)").text, "Impossible de cr\xC3\xA9" "er le dossier d'installation :\nx (os error 5)");
  EXPECT_EQ(write_error_box("y (os error 32)").text, "Impossible d'\xC3\xA9" "crire Parlora.exe :\ny (os error 32)");
}

// ---- Flows ---------------------------------------------------------------------------

namespace {

// Records every operation as one line and answers message boxes from a script.
struct FakeSystem {
  // Operations are logged before their result is returned, so one that fails still leaves its
  // line.
  std::vector<std::string> log;
  std::deque<int> answers;  // one per question box; an empty script answers "no" (closed)
  // Unset means success. A text set here is what the operation returns as its error.
  std::optional<std::string> mkdir_error, write_exe_error, copy_self_error, desktop_lnk_error;
  std::string failing_reg_value;  // "reg add" of this value exits 1

  // The callbacks hold a pointer to this object, so it must stay in place and outlive the returned
  // system.
  InstallerSystem system() {
    InstallerSystem s;
    s.show_message_box = [this](const MessageBoxSpec& b) {
      log.push_back("box " + b.caption + " type=" + std::to_string(b.type));
      // Only question boxes use up an answer; others return 1 (IDOK). A script therefore lists
      // just the replies to questions, with the Windows values 6 for yes, 7 for no and 2 for
      // cancel.
      if (b.type & BOX_YESNO) {
        int a = answers.empty() ? 7 : answers.front();
        if (!answers.empty()) answers.pop_front();
        return a;
      }
      return 1;
    };
    s.run_tool = [this](const std::string& tool, const std::vector<std::string>& args) -> long {
      std::string line = "run " + tool;
      for (const auto& a : args) line += " " + a;
      log.push_back(line);
      if (tool == "taskkill") return 128;  // nothing to end: its status is never looked at
      // In "add KEY /v NAME ..." the value's name is args[3]. "delete KEY /f" has only three
      // arguments, so the size check keeps it from reading past the end and it succeeds.
      return !failing_reg_value.empty() && args.size() > 3 && args[3] == failing_reg_value ? 1 : 0;
    };
    s.sleep_ms = [this](int ms) { log.push_back("sleep " + std::to_string(ms)); };
    s.create_dir_all = [this](const std::string& d) -> std::optional<std::string> {
      log.push_back("mkdir " + d);
      // mkdir_error is meant for the install folder; creating the Start Menu folder succeeds in
      // every script.
      return d.find("Start Menu") == std::string::npos ? mkdir_error : std::nullopt;
    };
    s.write_embedded = [this](EmbeddedFile what, const std::string& p) -> std::optional<std::string> {
      log.push_back(std::string(what == EmbeddedFile::MainProgram ? "write exe " : "write icon ") + p);
      // Only the main program can be made to fail; writing the icon succeeds.
      return what == EmbeddedFile::MainProgram ? write_exe_error : std::nullopt;
    };
    s.copy_self = [this](const std::string& d) {
      log.push_back("copy self " + d);
      return copy_self_error;
    };
    s.create_shortcut = [this](const std::string& l, const std::string& t, const std::string& i,
                               const std::string& w) -> std::optional<std::string> {
      log.push_back("lnk " + l + " | " + t + " | " + i + " | " + w);
      // The two shortcuts are told apart by their path, so the Start Menu one still succeeds when
      // the desktop one fails.
      return l.find("Desktop") != std::string::npos ? desktop_lnk_error : std::nullopt;
    };
    s.delete_file = [this](const std::string& p) { log.push_back("delete " + p); };
    s.start_program = [this](const std::string& e, const std::string& w) { log.push_back("start " + e + " in " + w); };
    s.start_removal = [this](const std::string& w) { log.push_back("removal in " + w); };
    // This callback leaves no line in the log. The line break at the end imitates real system
    // messages, so the tests also see whether it is trimmed.
    s.os_error_text = [](unsigned long code) { return "message " + std::to_string(code) + "\r\n"; };
    return s;
  }
};

// Each variable has its own short root, so a path in the log shows which one it came from. The
// shell's folder can stay unset because USERPROFILE is given.
const InstallerEnvironment ENV = {std::string("C:\\L"), std::string("C:\\R"), std::string("C:\\U"), {}};
const std::string DIR = "C:\\L\\Programs\\Parlora";
const std::string MENU = "C:\\R\\Microsoft\\Windows\\Start Menu\\Programs";
const std::string KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Parlora";

// The log of a complete install. Running copies are ended and given 300 ms before Parlora.exe is
// written, since Windows does not let a running program's file be overwritten. The folder comes
// before its files, and the uninstall entry comes last, after the uninstall.exe it names.
// Arguments are joined with plain spaces, so values appear unquoted. Other tests cut this list by
// position: a step added before the first "reg add" also moves reg_at.
std::vector<std::string> install_work() {
  return {
      "run taskkill /F /IM Parlora.exe",
      "run taskkill /F /IM parlorix.exe",
      "sleep 300",
      "mkdir " + DIR,
      "write exe " + DIR + "\\Parlora.exe",
      "write icon " + DIR + "\\parlora.ico",
      "copy self " + DIR + "\\uninstall.exe",
      "mkdir " + MENU,
      "lnk C:\\U\\Desktop\\Parlora.lnk | " + DIR + "\\Parlora.exe | " + DIR + "\\parlora.ico | " + DIR,
      "lnk " + MENU + "\\Parlora.lnk | " + DIR + "\\Parlora.exe | " + DIR + "\\parlora.ico | " + DIR,
      "run reg add " + KEY + " /v DisplayName /d Parlora (Velis Norvane) /f",
      "run reg add " + KEY + " /v DisplayVersion /d 3.1.0 /f",
      "run reg add " + KEY + " /v Publisher /d Norvane / Tessaly /f",
      "run reg add " + KEY + " /v DisplayIcon /d " + DIR + "\\parlora.ico,0 /f",
      "run reg add " + KEY + " /v InstallLocation /d " + DIR + " /f",
      "run reg add " + KEY + " /v UninstallString /d \"" + DIR + "\\uninstall.exe\" /uninstall /f",
      "run reg add " + KEY + " /v URLInfoAbout /d https://parlora.fr/ /f",
  };
}

// The log keeps only a box's caption and type. Tests that care about the text wrap
// show_message_box and catch it there.
const std::string WELCOME = "box Installation de Parlora v3.1.0 type=36";
const std::string INSTALL_END = "box Installation termin\xC3\xA9" "e type=68";
const std::string ERROR_BOX = "box Erreur d'installation type=48";
const std::string CONFIRM = "box D\xC3\xA9sinstallation de Parlora type=36";
const std::string UNINSTALL_END = "box D\xC3\xA9sinstallation type=64";

// The first list is taken by value, so appending to it leaves the caller's list as it was.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<std::string> run(FakeSystem& fake, const std::vector<std::string>& args,
                             const InstallerEnvironment& env = ENV, int* status = nullptr) {
  // The returned log is everything the fake has recorded so far; a second run on the same fake
  // would add to it, so each scenario uses a new one.
  int s = run_installer_plan(args, env, fake.system());
  if (status) *status = s;
  return fake.log;
}

}  // namespace

TEST(InstallerFlow, SilentInstallDoesAllTheWorkInOrderWithoutBoxesOrStart) {
  FakeSystem fake;
  // The list has no box line and must match in full, so any box or program start would fail the
  // test.
  EXPECT_THAT(run(fake, {"setup.exe", "/S"}), ElementsAreArray(install_work()));
}

TEST(InstallerFlow, InteractiveInstallAnswers) {
  {
    SCOPED_TRACE("welcome answered no: nothing is touched");
    FakeSystem fake;
    fake.answers = {7};
    EXPECT_THAT(run(fake, {"setup.exe"}), ElementsAre(WELCOME));
  }
  {
    SCOPED_TRACE("welcome closed (IDCANCEL counts as no)");
    FakeSystem fake;
    fake.answers = {2};
    EXPECT_THAT(run(fake, {"setup.exe"}), ElementsAre(WELCOME));
  }
  {
    SCOPED_TRACE("yes, then no to starting");
    FakeSystem fake;
    // The first answer goes to the welcome box, the second to the closing box, which asks whether
    // to start the program.
    fake.answers = {6, 7};
    EXPECT_THAT(run(fake, {"setup.exe"}), ElementsAreArray(concat(concat({WELCOME}, install_work()), {INSTALL_END})));
  }
  {
    SCOPED_TRACE("yes, then yes to starting: the installed program starts last, in the install folder");
    FakeSystem fake;
    fake.answers = {6, 6};
    EXPECT_THAT(run(fake, {"setup.exe"}),
                ElementsAreArray(concat(concat({WELCOME}, install_work()),
                                        {INSTALL_END, "start " + DIR + "\\Parlora.exe in " + DIR})));
  }
}

TEST(InstallerFlow, ReportedFailuresEndTheInstallBeforeShortcutsAndRegistry) {
  // Ends with the failed mkdir itself, because the fake logs the call before it returns the error.
  const std::vector<std::string> before_mkdir = {"run taskkill /F /IM Parlora.exe", "run taskkill /F /IM parlorix.exe",
                                                 "sleep 300", "mkdir " + DIR};
  for (bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "silent" : "interactive");
    std::vector<std::string> args = {"setup.exe"};
    if (silent) args.push_back("--silent");
    std::vector<std::string> head = silent ? std::vector<std::string>{} : std::vector<std::string>{WELCOME};
    {
      FakeSystem fake;
      // Only the interactive pass uses this answer; the silent one shows no box.
      fake.answers = {6};
      fake.mkdir_error = "denied (os error 5)";
      auto want = concat(head, before_mkdir);
      if (!silent) want.push_back(ERROR_BOX);
      EXPECT_THAT(run(fake, args), ElementsAreArray(want));
    }
    {
      FakeSystem fake;
      fake.answers = {6};
      fake.write_exe_error = "in use (os error 32)";
      // The icon is not written either: the install stops at the failed Parlora.exe.
      auto want = concat(concat(head, before_mkdir), {"write exe " + DIR + "\\Parlora.exe"});
      if (!silent) want.push_back(ERROR_BOX);
      EXPECT_THAT(run(fake, args), ElementsAreArray(want));
    }
  }
}

// Once Parlora.exe is in place, a failure no longer stops everything. The remaining steps go on
// where they still make sense, and the problems are listed together in one warning box. The
// uninstall entry is all or nothing: it is skipped without uninstall.exe, and deleted again if one
// of its values fails.
TEST(InstallerFlow, FailuresAfterParloraExeEndWithTheirBoxAndANonZeroStatus) {
  const auto work = install_work();
  const size_t reg_at = 10;  // the first "reg add"
  struct Case {
    const char* what;
    std::function<void(FakeSystem&)> breakit;
    std::vector<std::string> log;  // the work done, in order
    std::string text;              // the box's text
  };
  const std::string head = "Parlora.exe a été installé, mais l'installation est incomplète :\n";
  const std::string tail = "\n\nRelancez l'installation pour la terminer.";
  // The first n steps of a complete install. upto(reg_at + 3) ends with DisplayName,
  // DisplayVersion and the failing Publisher; the "reg delete" follows directly, and the four
  // later values are not tried.
  auto upto = [&](size_t n) { return std::vector<std::string>(work.begin(), work.begin() + static_cast<long>(n)); };
  const Case cases[] = {
      {"uninstall.exe cannot be copied: no entry that would name it",
       [](FakeSystem& f) { f.copy_self_error = "Accès refusé. (os error 5)"; }, upto(reg_at),
       head + "\n- copie de uninstall.exe : Accès refusé. (os error 5)"
              "\n- entrée de désinstallation : non créée, faute de uninstall.exe" + tail},
      {"the desktop shortcut fails, the rest is done",
       [](FakeSystem& f) { f.desktop_lnk_error = "Chemin d'accès introuvable. (os error 3)"; }, work,
       head + "\n- raccourci du Bureau : Chemin d'accès introuvable. (os error 3)" + tail},
      {"a value of the entry cannot be written: the part written is removed",
       [](FakeSystem& f) { f.failing_reg_value = "Publisher"; },
       concat(upto(reg_at + 3), {"run reg delete " + KEY + " /f"}),
       head + "\n- entrée de désinstallation : valeur Publisher non écrite (reg a échoué, code 1)" + tail},
  };
  for (const Case& c : cases) {
    for (bool silent : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (silent ? ", silent" : ", interactive"));
      FakeSystem fake;
      c.breakit(fake);
      fake.answers = {6, 6};  // yes to the welcome; a second yes would start the program
      std::string shown;
      InstallerSystem sys = fake.system();
      // The original callback is kept and called from the new one, so the box is still logged and
      // still takes its answer from the script.
      auto record = sys.show_message_box;
      sys.show_message_box = [&](const MessageBoxSpec& b) {
        // The exact type is compared so that the text of the welcome question is not picked up.
        if (b.type == (BOX_OK | BOX_ICON_WARNING)) shown = b.text;
        return record(b);
      };
      const int status = run_installer_plan(silent ? std::vector<std::string>{"setup.exe", "/s"}
                                                   : std::vector<std::string>{"setup.exe"},
                                            ENV, sys);
      // The status is the same in both modes. A silent install shows no box, so this is how its
      // caller learns that something is missing.
      EXPECT_EQ(status, INSTALL_INCOMPLETE_EXIT);
      std::vector<std::string> want = silent ? c.log : concat(concat({WELCOME}, c.log), {ERROR_BOX});
      EXPECT_THAT(fake.log, ElementsAreArray(want));  // never the success box, never a start
      EXPECT_EQ(shown, silent ? "" : c.text);
    }
  }
}

TEST(InstallerFlow, StatusIsZeroForAWholeInstallAndTheEarlyEnds) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"setup.exe", "/s"},
                                               std::vector<std::string>{"setup.exe"}}) {
    FakeSystem fake;
    fake.answers = {6, 7};
    // Starts at a value the run is not expected to return, so the 0 has to come from the run.
    int status = -1;
    run(fake, args, ENV, &status);
    EXPECT_EQ(status, 0);
  }
  FakeSystem no;
  int status = -1;
  run(no, {"setup.exe"}, ENV, &status);  // welcome answered no
  EXPECT_EQ(status, 0);
  FakeSystem write;
  // Failing to write Parlora.exe ends with 0, unlike the later failures, which return
  // INSTALL_INCOMPLETE_EXIT.
  write.write_exe_error = "in use (os error 32)";
  run(write, {"setup.exe", "/s"}, ENV, &status);
  EXPECT_EQ(status, 0);
}

TEST(InstallerFlow, NoFolderAtAllIsTheFolderError) {
  FakeSystem fake;
  fake.answers = {6};
  std::string shown;
  InstallerSystem sys = fake.system();
  auto record = sys.show_message_box;
  sys.show_message_box = [&](const MessageBoxSpec& b) {
    if (b.type == (BOX_OK | BOX_ICON_WARNING)) shown = b.text;
    return record(b);
  };
  run_installer_plan({"setup.exe"}, InstallerEnvironment{}, sys);
  // Running copies are ended before the missing folder is noticed. No mkdir follows, since there
  // is no path to create.
  EXPECT_THAT(fake.log, ElementsAre(WELCOME, "run taskkill /F /IM Parlora.exe", "run taskkill /F /IM parlorix.exe",
                                    "sleep 300", ERROR_BOX));
  // With no mkdir there is no error text to pass on, so the plan asks os_error_text for code 3 and
  // trims its line break.
  EXPECT_EQ(shown, "Impossible de cr\xC3\xA9" "er le dossier d'installation :\nmessage 3 (os error 3)");
}

TEST(InstallerFlow, Uninstall) {
  // Shortcuts and registry entry go first, and the install folder is left to the separate removal
  // command. Unlike the install, there is no sleep after the taskkill runs.
  const std::vector<std::string> work = {
      "run taskkill /F /IM Parlora.exe",
      "run taskkill /F /IM parlorix.exe",
      "delete C:\\U\\Desktop\\Parlora.lnk",
      "delete " + MENU + "\\Parlora.lnk",
      "run reg delete " + KEY + " /f",
  };
  // The parent of the install folder, because the removal command deletes "Parlora" by its
  // relative name.
  const std::string removal = "removal in C:\\L\\Programs";
  {
    SCOPED_TRACE("silent, the option anywhere");
    FakeSystem fake;
    EXPECT_THAT(run(fake, {"uninstall.exe", "/s", "x", "/UNINSTALL"}), ElementsAreArray(concat(work, {removal})));
  }
  {
    SCOPED_TRACE("confirmation answered no");
    FakeSystem fake;
    fake.answers = {7};
    EXPECT_THAT(run(fake, {"uninstall.exe", "/u"}), ElementsAre(CONFIRM));
  }
  {
    SCOPED_TRACE("confirmed: the closing box comes before the removal starts");
    FakeSystem fake;
    fake.answers = {6};
    EXPECT_THAT(run(fake, {"uninstall.exe", "/u"}),
                ElementsAreArray(concat(concat({CONFIRM}, work), {UNINSTALL_END, removal})));
  }
  {
    SCOPED_TRACE("no absolute folder known: nothing to delete and no removal anywhere");
    FakeSystem fake;
    // Empty, relative and "." all count as unset, so no folder can be worked out. A removal
    // started anyway would delete a "Parlora" folder under whatever directory happened to be
    // current. The registry key does not depend on a folder and is still deleted.
    const InstallerEnvironment relative = {std::string(""), std::string("Roaming"), std::string("."), {}};
    EXPECT_THAT(run(fake, {"uninstall.exe", "/u", "/s"}, relative),
                ElementsAre("run taskkill /F /IM Parlora.exe", "run taskkill /F /IM parlorix.exe",
                            "run reg delete " + KEY + " /f"));
  }
}
