"""The hotkey listener under Wine: keys typed with xdotool into Notepad reach the low-level hook,
and the listener posts exactly the events its mode asks for (input_hookprobe prints them)."""

import ctypes
import time

import harness as h


def x_autorepeat(on):
    """The harness's Xvfb runs without key auto-repeat (-r); a held key repeats only while on."""
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    display = x.XOpenDisplay(h.env()["DISPLAY"].encode())
    assert display, "cannot open the harness display"
    (x.XAutoRepeatOn if on else x.XAutoRepeatOff)(ctypes.c_void_p(display))
    x.XCloseDisplay(ctypes.c_void_p(display))


def hold(keys, seconds):
    """Holds the chord with auto-repeat on."""
    x_autorepeat(True)
    try:
        h.key_down(keys)
        time.sleep(seconds)
        h.key_up(keys)
    finally:
        x_autorepeat(False)


def lines(p):
    return [l.strip() for l in p.stdout.splitlines() if l.strip()]


def events(p):
    return [l for l in lines(p) if l in ("Toggle", "Start", "Stop", "Cancel", "Other")]


def start_probe(hotkey, mode, *flags):
    p = h.start(h.build_path("input_hookprobe.exe"), hotkey, mode, *flags)
    end = time.monotonic() + 15
    while time.monotonic() < end and not lines(p):
        time.sleep(0.05)
    assert lines(p)[:1] == ["hooks ok"], (p.stdout, p.stderr)
    return p


def settle(p, count, timeout=20):
    """Waits until `count` events were posted, then a little longer to catch extra ones. A check
    that some keys posted nothing is fenced by a marker instead: a key posting a known event,
    pressed after them, comes out after anything they posted."""
    end = time.monotonic() + timeout
    while time.monotonic() < end and len(events(p)) < count:
        time.sleep(0.05)
    time.sleep(0.4)
    return events(p)


def main():
    notepad = h.start("notepad")
    hwnd = h.wait_window(cls="Notepad", pid=notepad.wpid, timeout=15)
    h.focus(hwnd)

    h.step("toggle: Ctrl+Alt+Space posts Toggle; with Shift too, nothing")
    p = start_probe("<ctrl>+<alt>+<space>", "toggle")
    h.key("ctrl+alt+space")
    assert settle(p, 1) == ["Toggle"], p.stdout
    h.key("ctrl+alt+shift+space")
    h.key("space", "ctrl+space", "alt+f9")
    time.sleep(0.5)  # at least the debounce since the last accepted press
    h.key("ctrl+alt+space")  # the marker
    assert settle(p, 2) == ["Toggle", "Toggle"], p.stdout

    # The debounce's exact edge is the native tests' matter; here presses well inside it and a
    # pause well past it (a loaded machine only lengthens a pause).
    h.step("toggle: two presses 30 ms apart give one Toggle, 1.5 s apart two")
    time.sleep(0.5)  # at least the debounce since the last accepted press
    h.key("ctrl+alt+space", "ctrl+alt+space", delay_ms=30)
    time.sleep(0.5)
    h.key("ctrl+alt+space")  # the marker
    assert settle(p, 4) == ["Toggle"] * 4, p.stdout
    h.key("ctrl+alt+space", "ctrl+alt+space", delay_ms=1500)
    assert settle(p, 6) == ["Toggle"] * 6, p.stdout

    h.step("the hook's log lines are written by another thread than the hook's")
    hook_thread = next(l.split()[1] for l in lines(p) if l.startswith("hook-thread "))
    logs = [l.split(" ", 3) for l in lines(p) if l.startswith("log ")]
    assert [m for _, _, _, m in logs] == ["[hotkey] Raccourci toggle déclenché : <ctrl>+<alt>+<space>"] * 6, logs
    assert all(level == "INFO" and thread != hook_thread for _, thread, level, _ in logs), (hook_thread, logs)
    p.stop()

    h.step("push-to-talk: hold posts Start once, release posts Stop once")
    p = start_probe("ctrl+f9", "hold")
    h.key_down("ctrl")
    h.key_down("F9")
    time.sleep(0.8)
    assert settle(p, 1) == ["Start"], p.stdout
    h.key_up("F9")
    h.key_up("ctrl")
    assert settle(p, 2) == ["Start", "Stop"], p.stdout
    assert [l.split(" ", 3)[3] for l in lines(p) if l.startswith("log ")] == [
        "[hotkey] Push-to-talk pressé : ctrl+f9", "[hotkey] Push-to-talk relâché : fin de dictée"], p.stdout

    h.step("push-to-talk: releasing the modifier first ends the hold too")
    h.key_down("ctrl")
    h.key_down("F9")
    h.key_up("ctrl")
    h.key_up("F9")
    assert settle(p, 4) == ["Start", "Stop", "Start", "Stop"], p.stdout
    p.stop()

    h.step("auto-repeat: a held toggle hotkey fires again only 350 ms after the last accepted press")
    p = start_probe("ctrl+f9", "toggle", "--raw")
    hold("ctrl+F9", 1.5)
    got = settle(p, 2)
    presses = p.stdout.count("down 120")
    assert presses >= 10, p.stdout                       # the key did repeat
    # Repeats come about every 65 ms: far fewer Toggles than presses, however long the hold lasted.
    assert 2 <= got.count("Toggle") <= presses // 2 and set(got) == {"Toggle"}, (presses, got)
    p.stop()

    h.step("auto-repeat: a held push-to-talk hotkey posts one Start and one Stop")
    p = start_probe("ctrl+f9", "hold", "--raw")
    hold("ctrl+F9", 1.5)
    assert settle(p, 2) == ["Start", "Stop"], p.stdout
    assert p.stdout.count("down 120") >= 10, p.stdout
    p.stop()

    h.step("Escape while recording posts Cancel, not while Ctrl is held")
    p = start_probe("ctrl+f9", "toggle", "--recording")
    h.key("ctrl+Escape")
    h.key("Escape")  # also the marker: nothing came before it
    assert settle(p, 1) == ["Cancel"], p.stdout
    assert "log" in p.stdout and "[hotkey] Touche Échap pressée : annulation de la dictée en cours" in p.stdout
    p.stop()

    h.step("Escape while not recording posts nothing")
    p = start_probe("ctrl+f9", "toggle")
    h.key("Escape")
    h.key("ctrl+F9")  # the marker
    assert settle(p, 1) == ["Toggle"], p.stdout
    p.stop()

    h.step("the keys still reach Notepad")
    h.focus(hwnd)
    h.type_text("ok")
    for _ in range(40):
        if h.edit_text(hwnd).endswith("ok"):
            break
        time.sleep(0.05)
    assert h.edit_text(hwnd).endswith("ok"), repr(h.edit_text(hwnd))
    notepad.stop()


h.main(main, timeout=180)
