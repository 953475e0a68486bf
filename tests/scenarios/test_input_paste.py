"""The paste module under Wine: the clipboard writer and reader against winprobe's, the paste
into Notepad brought back to the front, the clipboard restore 300 ms later only while the
clipboard still holds the dictated text, and no keys at all when the target window is gone or,
without a target, when the taskbar or the desktop is in front."""

import time

import harness as h


def text_file(name, text):
    path = h.temp_dir("paste") / name
    path.write_bytes(text.encode("utf-8"))
    return h.win_path(path)


def tool(*args, timeout=30):
    return h.run(h.build_path("input_pastetool.exe"), *args, timeout=timeout)


def steps(stderr):
    """The steps the paste took, as input_pastetool writes them down."""
    return next((line[len("steps: "):].strip() for line in stderr.splitlines() if line.startswith("steps: ")), None)


def wait_edit(hwnd, want):
    got = None
    for _ in range(60):
        got = h.edit_text(hwnd)
        if got == want:
            break
        time.sleep(0.05)
    return got



def write_while_another_thread_empties():
    h.step("clipboard: a write gets in while another thread empties the clipboard our window owns")
    res = tool("contend")
    assert res.rc == 0 and res.stdout == "true", res
    assert h.clipboard_get() == "troisième"


def no_keys_into_the_shell():
    """Without a target window, a taskbar or desktop window in front (the shell's classes, here a
    test window of that class) gets no Ctrl+V: the text stays on the clipboard, nothing is
    restored."""
    for cls in ("Progman", "Shell_TrayWnd"):
        h.step(f"paste without a target: a window of class {cls} in front gets no keys")
        shell = h.start(h.build_path("input_pastetool.exe"), "shell-window", "--class", cls)
        h.wait_until(lambda: "ready" in shell.stdout, what=f"the {cls} window")
        hwnd = int(shell.stdout.split()[1])
        h.wait_until(lambda: h.foreground() == hwnd, what=f"the {cls} window in front")
        h.clipboard_set("ancien")
        res = tool("paste", "--file", text_file("d6.txt", "Sur le bureau ?"), "--no-target", "--restore",
                   "--linger", 600)
        assert res.stdout.split()[0] == "TargetNotInFront", res
        # A key typed now reaches the window after anything the paste could have sent.
        h.key("x")
        h.wait_until(lambda: "down 88" in shell.stdout, what="the marker key")
        before_marker = shell.stdout.split("down 88")[0].split()
        assert "86" not in before_marker and "17" not in before_marker, shell.stdout  # V, Ctrl
        assert h.clipboard_get() == "Sur le bureau ?"
        shell.stop()


def main():
    h.step("clipboard: set_clipboard_text is read back exactly by another program, and the reverse")
    text = "Été « ça » — œ\n2e ligne\t😀"
    res = tool("set", "--file", text_file("a.txt", text))
    assert res.stdout == "true", res
    assert h.clipboard_get() == text
    h.clipboard_set("écrit par winprobe")
    assert tool("get").stdout == "écrit par winprobe"

    h.step("clipboard: an empty text returns false and leaves the clipboard alone")
    res = tool("set", "--file", text_file("empty.txt", ""))
    assert res.rc == 1 and res.stdout == "false", res
    assert h.clipboard_get() == "écrit par winprobe"
    h.clipboard_clear()
    assert tool("get").rc == 1

    write_while_another_thread_empties()

    notepad = h.start("notepad")
    hwnd = h.wait_window(cls="Notepad", pid=notepad.wpid, timeout=15)
    other = h.start("notepad")
    other_hwnd = h.wait_window(cls="Notepad", pid=other.wpid, timeout=15)

    h.step("paste: into the target window (another one in front), then the former text comes back")
    h.focus(other_hwnd)
    h.clipboard_set("ancien presse-papier")
    dictated = "Bonjour, ça va ? « Très bien » — merci."
    p = h.start(h.build_path("input_pastetool.exe"), "paste", "--file", text_file("d1.txt", dictated),
                "--target", hwnd, "--restore", "--linger", 1500)
    end = time.monotonic() + 10
    while time.monotonic() < end and not p.stdout:
        time.sleep(0.02)
    result, ms = p.stdout.split()
    assert result == "Done" and int(ms) >= 130, p.stdout   # the 80 ms and 50 ms waits
    assert h.clipboard_get() == dictated                      # not restored yet
    assert wait_edit(hwnd, dictated) == dictated
    assert h.edit_text(other_hwnd) == ""
    assert p.wait(10) == 0
    assert steps(p.stderr) == "sleep 80, foreground, sleep 50, ctrl+v", p.stderr
    assert h.clipboard_get() == "ancien presse-papier"

    # Every later paste appends to what the window already holds.
    content = dictated

    h.step("paste: something copied meanwhile stays on the clipboard")
    h.clipboard_set("ancien")
    res = tool("paste", "--file", text_file("d2.txt", "Texte dicté."), "--target", hwnd, "--restore",
               "--copy-after", text_file("c.txt", "copié entre-temps"))
    assert res.stdout.split()[0] == "Done", res
    content += "Texte dicté."
    assert wait_edit(hwnd, content) == content
    assert h.clipboard_get() == "copié entre-temps"

    h.step("paste: without restore, or with nothing worth restoring, the dictated text stays")
    for former, restore in (("ancien", []), (None, ["--restore"]), ("Même texte.", ["--restore"])):
        if former is None:
            h.clipboard_clear()
        else:
            h.clipboard_set(former)
        want = "Même texte." if former == "Même texte." else "Reste là."
        res = tool("paste", "--file", text_file("d3.txt", want), "--target", hwnd, *restore)
        assert res.stdout.split()[0] == "Done", res
        content += want
        assert wait_edit(hwnd, content) == content
        assert h.clipboard_get() == want, (former, restore)

    h.step("paste: an unreadable target skips the focus step; the keys go to the window in front")
    h.focus(other_hwnd)
    res = tool("paste", "--file", text_file("d4.txt", "Devant."), "--target", "abc", "--linger", 0)
    result, ms = res.stdout.split()
    assert result == "Done" and int(ms) >= 80, res.stdout
    assert steps(res.stderr) == "sleep 80, ctrl+v", res.stderr
    assert wait_edit(other_hwnd, "Devant.") == "Devant."
    assert h.edit_text(hwnd) == content

    h.step("paste: a target closed since the record start gets nothing, nor does the window in front")
    gone = h.start("notepad")
    gone_hwnd = h.wait_window(cls="Notepad", pid=gone.wpid, timeout=15)
    gone.stop()
    h.wait_window_gone(cls="Notepad", pid=gone.wpid, timeout=10)
    h.focus(other_hwnd)
    h.clipboard_set("ancien")
    res = tool("paste", "--file", text_file("d5.txt", "Perdu ?"), "--target", gone_hwnd, "--restore",
               "--linger", 600)
    assert res.stdout.split()[0] == "TargetNotInFront", res
    assert "ctrl+v" not in steps(res.stderr), res.stderr  # no keys at all: nothing can arrive later
    assert h.edit_text(other_hwnd) == "Devant.", repr(h.edit_text(other_hwnd))
    assert h.edit_text(hwnd) == content
    assert h.clipboard_get() == "Perdu ?"  # left for the user, never restored

    no_keys_into_the_shell()

    other.stop()
    notepad.stop()


h.main(main, timeout=180)
