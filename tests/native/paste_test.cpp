// The paste's decisions: target window text, which window may take the keys, former clipboard
// text, restore condition.
#include "core/paste.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A handle is a decimal uint64_t with at most one leading "+". 18446744073709551615 is 2^64 - 1
// and still fits; one more must give nullopt, because a wrapped value would name window 0. White
// space is not trimmed, so " 12" is refused as well.
TEST(ParseTargetWindow, Table) {
  struct C {
    const char* text;
    std::optional<uint64_t> value;
  } cases[] = {
      {"0", 0},
      {"123456", 123456},
      {"+42", 42},
      {"0007", 7},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},  // one past the largest handle value
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"-1", std::nullopt},
      {"abc", std::nullopt},
      {" 12", std::nullopt},
      {"12 ", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"\xD9\xA3", std::nullopt},  // Arabic-Indic digit three: digits are ASCII only
  };
  for (const C& c : cases) EXPECT_EQ(parse_target_window(c.text), c.value) << "\"" << c.text << "\"";
}

// A value means there is something to put back after the paste, nullopt that there is not. Equal
// texts give nullopt because restoring would change nothing.
TEST(FormerClipboardText, OnlyANonEmptyDifferentText) {
  EXPECT_EQ(former_clipboard_text(std::string("ancien"), "dicté"), std::string("ancien"));
  EXPECT_EQ(former_clipboard_text(std::nullopt, "dicté"), std::nullopt);  // no text (image, empty, locked)
  EXPECT_EQ(former_clipboard_text(std::string(""), "dicté"), std::nullopt);
  EXPECT_EQ(former_clipboard_text(std::string("dicté"), "dicté"), std::nullopt);
  // Byte for byte: a different normalisation or trailing space is a different text.
  EXPECT_EQ(former_clipboard_text(std::string("dicte\xCC\x81"), "dicté"), std::string("dicte\xCC\x81"));
  EXPECT_EQ(former_clipboard_text(std::string("dicté "), "dicté"), std::string("dicté "));
  EXPECT_EQ(former_clipboard_text(std::string(" "), "dicté"), std::string(" "));
}

// The first argument is what the clipboard holds now, the second what the paste put there. Any
// difference, even one trailing space, means that something else has been copied since, and a
// restore would overwrite it.
TEST(ClipboardRestoreWanted, OnlyWhileTheDictatedTextIsStillThere) {
  EXPECT_TRUE(clipboard_restore_wanted(std::string("Bonjour."), "Bonjour."));
  EXPECT_FALSE(clipboard_restore_wanted(std::string("autre chose"), "Bonjour."));
  EXPECT_FALSE(clipboard_restore_wanted(std::string("Bonjour. "), "Bonjour."));
  EXPECT_FALSE(clipboard_restore_wanted(std::nullopt, "Bonjour."));
}

TEST(PasteKeysAllowed, OnlyTheTargetOrAnotherProgramsWindow) {
  // The two process ids tell our own windows from those of other programs; only whether they are
  // equal to the id passed last matters.
  const uint32_t me = 10, other = 20;
  struct C {
    const char* what;
    std::optional<uint64_t> target;
    std::optional<ForegroundWindowFacts> in_front;
    bool allowed;
  } cases[] = {
      {"the target came to the front", 77, ForegroundWindowFacts{77, other, "Notepad"}, true},
      {"the target is gone: another window is in front", 77, ForegroundWindowFacts{88, other, "Notepad"}, false},
      {"the foreground lock kept our own window in front", 77, ForegroundWindowFacts{5, me, "Notepad"}, false},
      {"nothing in front", 77, std::nullopt, false},
      {"a null window in front", 0, ForegroundWindowFacts{0, other, "Notepad"}, false},
      {"no target: another program's window", std::nullopt, ForegroundWindowFacts{88, other, "Notepad"}, true},
      {"no target: our own window (menu, settings)", std::nullopt, ForegroundWindowFacts{88, me, "Notepad"}, false},
      {"no target and nothing in front", std::nullopt, std::nullopt, false},
  };
  // With a target, the handle in front must be the same one: 77 against 88 is refused although 88
  // belongs to another program. Equal handles are still not enough when both are 0, since that is
  // no window at all.
  for (const C& c : cases) EXPECT_EQ(paste_keys_allowed(c.target, c.in_front, me), c.allowed) << c.what;
}

TEST(WindowTakesDictation, OtherProgramsWindowsButNotTheShellOrOurOwn) {
  const uint32_t me = 10, other = 20;
  struct C {
    // The braces fill the handle, the owner's process id and the window class, in that order.
    ForegroundWindowFacts w;
    bool takes;
  } cases[] = {
      {{0x1234, other, "Notepad"}, true},
      {{0x1234, other, ""}, true},  // the class could not be read
      {{0x1234, other, "Chrome_WidgetWin_1"}, true},
      {{0x1234, me, "Notepad"}, false},  // our own menu, settings window or indicator
      {{0x1234, me, "ParloraOverlayClass"}, false},
      {{0, other, "Notepad"}, false},
      {{0x1234, other, "Shell_TrayWnd"}, false},             // the taskbar
      {{0x1234, other, "NotifyIconOverflowWindow"}, false},  // the tray overflow
      {{0x1234, other, "Progman"}, false},                   // the desktop
      {{0x1234, other, "WorkerW"}, false},                   // the desktop behind the wallpaper
      {{0x1234, other, "Progman2"}, true},                   // whole names only
      {{0x1234, other, "WorkerW "}, true},
  };
  // The class name and pid are printed because the rows have no label of their own.
  for (const C& c : cases)
    EXPECT_EQ(window_takes_dictation(c.w, me), c.takes) << c.w.class_name << " pid " << c.w.process_id;
}

TEST(PasteKeysAllowed, WithoutATargetTheShellGetsNoKeys) {
  const uint32_t me = 10, other = 20;
  // The same four classes are refused in WindowTakesDictation; here they go through
  // paste_keys_allowed, where the shell rule counts only when no target is given.
  for (const char* shell : {"Shell_TrayWnd", "NotifyIconOverflowWindow", "Progman", "WorkerW"}) {
    SCOPED_TRACE(shell);
    EXPECT_FALSE(paste_keys_allowed(std::nullopt, ForegroundWindowFacts{88, other, shell}, me));
    // A target that is itself in front was chosen at record start and is taken as it is.
    EXPECT_TRUE(paste_keys_allowed(88, ForegroundWindowFacts{88, other, shell}, me));
  }
}

// The paste against a recording fake of the system.
struct FakeDesktop {
  // Text that the paste should find and, when asked to, hand to the restore. A successful set
  // replaces it, so a test can read here what the user would be left with.
  std::optional<std::string> clipboard = std::string("ancien");
  bool clipboard_writable = true;
  // Process 20 is not own_process_id (10), so by default a paste without a target may send its
  // keys.
  std::optional<ForegroundWindowFacts> in_front = ForegroundWindowFacts{4242, 20, "Notepad"};
  bool target_comes = true;  // SetForegroundWindow brings the asked window to the front
  // Actions in the order they were asked for. Reading the clipboard and looking up the window in
  // front are not logged, so run_paste may do either more often without changing the expected
  // lists.
  std::vector<std::string> calls;

  // The callbacks hold a pointer to this object, so it must outlive the returned PasteOps and must
  // not be moved meanwhile. Fields changed after the call still take effect.
  PasteOps ops() {
    PasteOps o;
    o.get_clipboard_text = [this] { return clipboard; };
    o.set_clipboard_text = [this](const std::string& t) {
      // Logged before the check, so that a refused write shows up in the list too.
      calls.push_back("set " + t);
      if (!clipboard_writable) return false;
      clipboard = t;
      return true;
    };
    o.sleep_ms = [this](int ms) { calls.push_back("sleep " + std::to_string(ms)); };
    o.set_foreground = [this](uint64_t h) {
      calls.push_back("foreground " + std::to_string(h));
      // When target_comes is false the former window simply stays, as when the target was closed.
      // The caller learns this only by asking window_in_front afterwards.
      if (target_comes) in_front = ForegroundWindowFacts{h, 20, "Notepad"};
    };
    o.window_in_front = [this] { return in_front; };
    o.send_ctrl_v = [this] {
      calls.push_back("ctrl+v");
      return true;
    };
    // Only notes the request: the clipboard keeps the dictated text, and no restore runs in these
    // tests.
    o.start_restore = [this](std::string d, std::string f) { calls.push_back("restore " + d + " -> " + f); };
    o.own_process_id = 10;
    return o;
  }
};

// The arguments are the dictated text, the target as text, whether to restore the clipboard, and
// the system calls. Comparing the whole list checks the order and also that nothing else was done.
TEST(RunPaste, KeysOnlyWhenTheTargetIsInFront) {
  using V = std::vector<std::string>;
  {
    SCOPED_TRACE("the target comes: keys, then the restore");
    FakeDesktop d;
    // Starts with another window in front, so the keys can be allowed only through the foreground
    // call.
    d.in_front = ForegroundWindowFacts{99, 20, "Notepad"};
    EXPECT_EQ(run_paste("dicté", std::string("4242"), true, d.ops()), PasteResult::Done);
    // "ancien" in the last entry shows that the clipboard was read before "set dicté" replaced it.
    // The restore comes after the keys; started earlier, it could take the dictated text away
    // before the target has read it.
    EXPECT_EQ(d.calls, (V{"set dicté", "sleep 80", "foreground 4242", "sleep 50", "ctrl+v", "restore dicté -> ancien"}));
  }
  {
    SCOPED_TRACE("the target was closed: another window stays in front; no keys, no restore");
    FakeDesktop d;
    d.in_front = ForegroundWindowFacts{99, 20, "Notepad"};
    d.target_comes = false;
    EXPECT_EQ(run_paste("dicté", std::string("4242"), true, d.ops()), PasteResult::TargetNotInFront);
    EXPECT_EQ(d.calls, (V{"set dicté", "sleep 80", "foreground 4242", "sleep 50"}));
    EXPECT_EQ(d.clipboard, std::string("dicté"));  // left there for the user
  }
  {
    SCOPED_TRACE("no target: the keys go to another program's window in front");
    FakeDesktop d;
    EXPECT_EQ(run_paste("dicté", std::nullopt, false, d.ops()), PasteResult::Done);
    // Without a target there is no foreground call and no 50 ms wait after it. There is no restore
    // either, although "ancien" was there, because the third argument is false.
    EXPECT_EQ(d.calls, (V{"set dicté", "sleep 80", "ctrl+v"}));
  }
  {
    SCOPED_TRACE("an unreadable target counts as none; our own window in front gets nothing");
    FakeDesktop d;
    d.in_front = ForegroundWindowFacts{5, 10, "Notepad"};
    // parse_target_window gives nullopt for "abc", so no window is asked to the front. The one
    // already there has process id 10, the fake's own, and gets no keys.
    EXPECT_EQ(run_paste("dicté", std::string("abc"), false, d.ops()), PasteResult::TargetNotInFront);
    EXPECT_EQ(d.calls, (V{"set dicté", "sleep 80"}));
  }
  {
    SCOPED_TRACE("no target and the desktop in front: no keys, the text stays on the clipboard, no restore");
    FakeDesktop d;
    d.in_front = ForegroundWindowFacts{77, 20, "Progman"};
    // A restore is asked for here, yet none may start: it would remove the text that the user can
    // still paste by hand.
    EXPECT_EQ(run_paste("dicté", std::nullopt, true, d.ops()), PasteResult::TargetNotInFront);
    EXPECT_EQ(d.calls, (V{"set dicté", "sleep 80"}));
    EXPECT_EQ(d.clipboard, std::string("dicté"));
  }
  {
    SCOPED_TRACE("the clipboard write fails: nothing else happens");
    FakeDesktop d;
    d.clipboard_writable = false;
    EXPECT_EQ(run_paste("dicté", std::string("4242"), true, d.ops()), PasteResult::ClipboardFailed);
    // The list ends at the failed write. Sending Ctrl+V now would paste "ancien", the former text,
    // into the target.
    EXPECT_EQ(d.calls, (V{"set dicté"}));
  }
}

}  // namespace
