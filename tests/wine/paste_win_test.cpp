// The clipboard writer and reader, and the paste into Notepad with the delayed restore.
#include "win/paste_win.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "win/unique_win.h"
#include "win/utf_win.h"

namespace {

using namespace std::chrono_literals;

// The emoji lies outside the Basic Multilingual Plane and takes two UTF-16 units, so a conversion
// that treats each unit as a character fails here. The bare \n must also come back without a \r.
TEST(Clipboard, RoundTripKeepsEveryCharacter) {
  const std::string text = "Été « ça » — œ\n2e ligne\t😀";
  ASSERT_TRUE(set_clipboard_text(text));
  EXPECT_EQ(get_clipboard_text(), text);
}

TEST(Clipboard, EmptyTextLeavesTheClipboardAlone) {
  ASSERT_TRUE(set_clipboard_text("déjà là"));
  // The refusal has to come before the clipboard is emptied, or the earlier text would be gone at
  // the next check.
  EXPECT_FALSE(set_clipboard_text(""));
  EXPECT_EQ(get_clipboard_text(), std::string("déjà là"));
}

TEST(Clipboard, NoTextGivesNone) {
  // An emptied clipboard must read as nullopt, which is not the same answer as an empty string.
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  CloseClipboard();
  EXPECT_EQ(get_clipboard_text(), std::nullopt);
}

// A Notepad of its own, closed at the end.
class NotepadPaste : public ::testing::Test {
 protected:
  void SetUp() override {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    // CreateProcessW may write into its command line, so this is a writable array and not a
    // pointer to a literal.
    wchar_t cmd[] = L"notepad.exe";
    ASSERT_TRUE(CreateProcessW(nullptr, cmd, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_));
    // From here the two wrappers own the handles. pi_ keeps plain copies for the calls below, and
    // its process id for the window search.
    process_.reset(pi_.hProcess);
    thread_.reset(pi_.hThread);
    WaitForInputIdle(pi_.hProcess, 10000);
    // Input idle does not prove that the main window exists yet, so it is looked for up to 200
    // times, 50 ms apart, about 10 s in all.
    for (int i = 0; i < 200 && !window_; ++i) {
      EnumWindows(
          [](HWND w, LPARAM self) -> BOOL {
            auto* t = reinterpret_cast<NotepadPaste*>(self);
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            wchar_t cls[64] = {};
            GetClassNameW(w, cls, 64);
            // The process id rules out another Notepad already open, and the class rules out other
            // top-level windows of this process. Returning FALSE then ends the enumeration.
            if (pid == t->pi_.dwProcessId && std::wstring(cls) == L"Notepad") {
              t->window_ = w;
              return FALSE;
            }
            return TRUE;
          },
          reinterpret_cast<LPARAM>(this));
      if (!window_) Sleep(50);
    }
    ASSERT_NE(window_, nullptr);
    edit_ = FindWindowExW(window_, nullptr, L"Edit", nullptr);
    ASSERT_NE(edit_, nullptr);
    // Something else in front: the paste must bring Notepad back itself.
    SetForegroundWindow(GetDesktopWindow());
  }
  void TearDown() override {
    // TearDown also runs after a failed ASSERT in SetUp, when there may be no process.
    if (process_) {
      // Killed rather than closed, because Notepad would ask whether to save the pasted text. The
      // wait keeps it from overlapping the next test's Notepad.
      TerminateProcess(process_.get(), 0);
      WaitForSingleObject(process_.get(), 5000);
    }
  }
  // The window handle as decimal text, so 0x1234 gives "4660".
  std::string target() const { return std::to_string(reinterpret_cast<uintptr_t>(window_)); }
  std::string edit_text() const {
    wchar_t buf[4096] = {};
    // The 4096 includes the final null. On a timeout the buffer stays zeroed and the result is an
    // empty string.
    SendMessageTimeoutW(edit_, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 2000, nullptr);
    return narrow(buf);
  }
  // Pasting is asynchronous, so the text is polled 60 times with 50 ms pauses, about 3 s. The last
  // text read is returned, so a failed comparison shows what Notepad really held.
  std::string wait_edit_text(const std::string& want) const {
    std::string got;
    for (int i = 0; i < 60; ++i) {
      got = edit_text();
      if (got == want) break;
      Sleep(50);
    }
    return got;
  }

  PROCESS_INFORMATION pi_{};
  UniqueHandle process_, thread_;
  HWND window_ = nullptr;
  HWND edit_ = nullptr;
};

TEST_F(NotepadPaste, PastesIntoTheTargetAndRestoresTheFormerText) {
  ASSERT_TRUE(set_clipboard_text("ancien presse-papier"));
  const std::string text = "Bonjour, ça va ? « Très bien » — merci.";
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(paste_text(text, target(), true), PasteResult::Done);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 130ms);  // the 80 ms and 50 ms waits
  // The restore has not run yet ...
  EXPECT_EQ(get_clipboard_text(), text);
  EXPECT_EQ(wait_edit_text(text), text);
  std::this_thread::sleep_for(700ms);
  // ... and has run by now.
  EXPECT_EQ(get_clipboard_text(), std::string("ancien presse-papier"));
}

TEST_F(NotepadPaste, LeavesWhatWasCopiedMeanwhile) {
  ASSERT_TRUE(set_clipboard_text("ancien"));
  const std::string text = "Texte dicté.";
  EXPECT_EQ(paste_text(text, target(), true), PasteResult::Done);
  // This copy falls between the paste and the delayed restore, which must notice it and leave it
  // in place.
  ASSERT_TRUE(set_clipboard_text("copié entre-temps"));
  EXPECT_EQ(wait_edit_text(text), text);
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(get_clipboard_text(), std::string("copié entre-temps"));
}

TEST_F(NotepadPaste, WithoutRestoreTheDictatedTextStays) {
  ASSERT_TRUE(set_clipboard_text("ancien"));
  const std::string text = "Sans restauration.";
  EXPECT_EQ(paste_text(text, target(), false), PasteResult::Done);
  EXPECT_EQ(wait_edit_text(text), text);
  // The same wait as in the restoring tests, so a restore that ran despite the false flag would
  // show.
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(get_clipboard_text(), text);
}

TEST_F(NotepadPaste, EmptyFormerClipboardIsNotRestored) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  CloseClipboard();
  const std::string text = "Rien à remettre.";
  // SetUp put the desktop in front, and with no usable target nothing else would bring Notepad
  // back.
  SetForegroundWindow(window_);
  // An unreadable target skips the focus step: the keys go to the window in front.
  EXPECT_EQ(paste_text(text, std::string("abc"), true), PasteResult::Done);
  EXPECT_EQ(wait_edit_text(text), text);
  std::this_thread::sleep_for(700ms);
  // There was no former text to put back, so the pasted text stays even though restore was asked
  // for.
  EXPECT_EQ(get_clipboard_text(), text);
}

}  // namespace
