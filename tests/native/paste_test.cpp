// The paste's decisions: target window text, former clipboard text, restore condition.
#include "core/paste.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ParseTargetWindow, Table) {
  struct C {
    const char* text;
    // Zero is a value that was read, distinct from nullopt, which means the text is not a number
    // in range.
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
  // Accepted text is one optional plus sign followed by ASCII digits up to the end, with leading
  // zeros allowed. The largest 64-bit value passes and the next one is refused, so overflow
  // neither wraps nor saturates.
  for (const C& c : cases) EXPECT_EQ(parse_target_window(c.text), c.value) << "\"" << c.text << "\"";
}

TEST(FormerClipboardText, OnlyANonEmptyDifferentText) {
  // A result means there is something worth putting back. Empty text, or text equal to the
  // dictated one, gives nullopt, so no restore would follow from it.
  EXPECT_EQ(former_clipboard_text(std::string("ancien"), "dicté"), std::string("ancien"));
  EXPECT_EQ(former_clipboard_text(std::nullopt, "dicté"), std::nullopt);  // no text (image, empty, locked)
  EXPECT_EQ(former_clipboard_text(std::string(""), "dicté"), std::nullopt);
  EXPECT_EQ(former_clipboard_text(std::string("dicté"), "dicté"), std::nullopt);
  // Byte for byte: a different normalisation or trailing space is a different text.
  EXPECT_EQ(former_clipboard_text(std::string("dicte\xCC\x81"), "dicté"), std::string("dicte\xCC\x81"));
  EXPECT_EQ(former_clipboard_text(std::string("dicté "), "dicté"), std::string("dicté "));
  EXPECT_EQ(former_clipboard_text(std::string(" "), "dicté"), std::string(" "));
}

TEST(ClipboardRestoreWanted, OnlyWhileTheDictatedTextIsStillThere) {
  EXPECT_TRUE(clipboard_restore_wanted(std::string("Bonjour."), "Bonjour."));
  EXPECT_FALSE(clipboard_restore_wanted(std::string("autre chose"), "Bonjour."));
  EXPECT_FALSE(clipboard_restore_wanted(std::string("Bonjour. "), "Bonjour."));
  // No text on the clipboard counts as changed content, so nothing is written over it.
  EXPECT_FALSE(clipboard_restore_wanted(std::nullopt, "Bonjour."));
}

TEST(PasteKeysAllowed, OnlyTheTargetOrAnotherProgramsWindow) {
  // Two process ids that merely have to differ; `me` is passed as the caller's own.
  const uint32_t me = 10, other = 20;
  struct C {
    const char* what;
    // With a target, the window in front must be that very window. With nullopt, any window will
    // do as long as its process is not our own.
    std::optional<uint64_t> target;
    std::optional<WindowInFront> in_front;
    bool allowed;
  } cases[] = {
      {"the target came to the front", 77, WindowInFront{77, other}, true},
      {"the target is gone: another window is in front", 77, WindowInFront{88, other}, false},
      {"the foreground lock kept our own window in front", 77, WindowInFront{5, me}, false},
      {"nothing in front", 77, std::nullopt, false},
      {"a null window in front", 0, WindowInFront{0, other}, false},
      {"no target: another program's window", std::nullopt, WindowInFront{88, other}, true},
      {"no target: our own window (menu, settings)", std::nullopt, WindowInFront{88, me}, false},
      {"no target and nothing in front", std::nullopt, std::nullopt, false},
  };
  // The null window row shows that equality is not enough: target 0 and window 0 match, yet the
  // keys are refused.
  for (const C& c : cases) EXPECT_EQ(paste_keys_allowed(c.target, c.in_front, me), c.allowed) << c.what;
}

// The paste against a recording fake of the system.
struct FakeDesktop {
  // The text present before the paste, which the restore is expected to bring back.
  std::optional<std::string> clipboard = std::string("ancien");
  bool clipboard_writable = true;
  // Window 4242 of process 20. The process differs from own_process_id below, so by default
  // another program is in front.
  std::optional<WindowInFront> in_front = WindowInFront{4242, 20};
  bool target_comes = true;  // SetForegroundWindow brings the asked window to the front
  std::vector<std::string> calls;

  // The lambdas capture this object by address, so it must outlive the returned PasteOps and stay
  // where it is. Reads of the clipboard and of the front window are not recorded; `calls` lists
  // actions only.
  PasteOps ops() {
    PasteOps o;
    o.get_clipboard_text = [this] { return clipboard; };
    o.set_clipboard_text = [this](const std::string& t) {
      // Recorded before the writable check, so a refused write still appears in the list.
      calls.push_back("set " + t);
      if (!clipboard_writable) return false;
      clipboard = t;
      return true;
    };
    o.sleep_ms = [this](int ms) { calls.push_back("sleep " + std::to_string(ms)); };
    o.set_foreground = [this](uint64_t h) {
      calls.push_back("foreground " + std::to_string(h));
      if (target_comes) in_front = WindowInFront{h, 20};
    };
    o.window_in_front = [this] { return in_front; };
    o.send_ctrl_v = [this] {
      calls.push_back("ctrl+v");
      return true;
    };
    // The restore is only noted, with the dictated text first and the former text second; the fake
    // clipboard is left alone.
    o.start_restore = [this](std::string d, std::string f) { calls.push_back("restore " + d + " -> " + f); };
    o.own_process_id = 10;
    return o;
  }
};

TEST(RunPaste, KeysOnlyWhenTheTargetIsInFront) {
  using V = std::vector<std::string>;
  {
    SCOPED_TRACE("the target comes: keys, then the restore");
    FakeDesktop d;
    // Another window starts in front, so success depends on the foreground call changing it.
    d.in_front = WindowInFront{99, 20};
    EXPECT_EQ(run_paste("dicté", std::string("4242"), true, d.ops()), PasteResult::Done);
    // The order matters. The former text has to be read before "set", or the restore would carry
    // "dicté" instead of "ancien". The front window is judged after the foreground call and its 50
    // ms wait, because the keys go to whatever is in front at that moment.
    EXPECT_EQ(d.calls, (V{"set dicté", "sleep 80", "foreground 4242", "sleep 50", "ctrl+v", "restore dicté -> ancien"}));
  }
  {
    SCOPED_TRACE("the target was closed: another window stays in front; no keys, no restore");
    FakeDesktop d;
    d.in_front = WindowInFront{99, 20};
    d.target_comes = false;
    EXPECT_EQ(run_paste("dicté", std::string("4242"), true, d.ops()), PasteResult::TargetNotInFront);
    // The steps match the successful case up to the second wait. The list then stops, so the
    // refusal comes after the window had its time to appear.
    EXPECT_EQ(d.calls, (V{"set dicté", "sleep 80", "foreground 4242", "sleep 50"}));
    EXPECT_EQ(d.clipboard, std::string("dicté"));  // left there for the user
  }
  {
    SCOPED_TRACE("no target: the keys go to another program's window in front");
    FakeDesktop d;
    EXPECT_EQ(run_paste("dicté", std::nullopt, false, d.ops()), PasteResult::Done);
    // Without a target there is no foreground call and no 50 ms wait, and the false flag leaves
    // out the restore although a former text exists.
    EXPECT_EQ(d.calls, (V{"set dicté", "sleep 80", "ctrl+v"}));
  }
  {
    SCOPED_TRACE("an unreadable target counts as none; our own window in front gets nothing");
    FakeDesktop d;
    // Process 10 is own_process_id, so the window in front belongs to the caller.
    d.in_front = WindowInFront{5, 10};
    EXPECT_EQ(run_paste("dicté", std::string("abc"), false, d.ops()), PasteResult::TargetNotInFront);
    EXPECT_EQ(d.calls, (V{"set dicté", "sleep 80"}));
  }
  {
    SCOPED_TRACE("the clipboard write fails: nothing else happens");
    FakeDesktop d;
    d.clipboard_writable = false;
    EXPECT_EQ(run_paste("dicté", std::string("4242"), true, d.ops()), PasteResult::ClipboardFailed);
    EXPECT_EQ(d.calls, (V{"set dicté"}));
  }
}

}  // namespace
