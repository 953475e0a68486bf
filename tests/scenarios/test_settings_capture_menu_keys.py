"""Keys that ask for the system menu, pressed while the hotkey tab's capture listens: a lone Alt
leaves the capture listening and the window drawing (the menu's modal loop would stop its
frames), Alt+Space and F10 are captured as hotkeys with no menu left open, and Alt+F4 still
closes the window."""

import harness as h
import settings_items as si
import settings_window as sw

CAPTURE = "Enregistrer une nouvelle combinaison (cliquer puis appuyer sur vos touches)"
MENU_CLASS = "#32768"


def menu_open():
    return any(w.cls == MENU_CLASS and w.visible for w in h.windows(all=True))


def arm(win):
    n = si.click(win, CAPTURE)
    return win.wait_frame(lambda f: f["capturing"], after=n, what="listening")


def main():
    h.kill_image("Parlora.exe")
    data = h.temp_dir("data")
    sw.write_config(data, hotkey="f9", theme="dark")
    win = si.open_window("--dialog", "hotkey", data=data)
    h.focus(win.hwnd)
    win.wait_settled()

    h.step("a lone Alt while listening: still listening, still drawing")
    arm(win)
    h.key("alt")
    n = win.count()
    win.wait_frame(lambda f: f["capturing"], after=n + 5, what="frames after the lone Alt")
    assert not menu_open()
    h.key("Escape")
    win.wait_frame(lambda f: not f["capturing"], after=n, what="Escape ends the capture")

    for chord, hotkey in (("alt+space", "<alt>+<space>"), ("F10", "f10")):
        h.step(f"{chord} while listening: captured, no menu")
        arm(win)
        n = win.count()
        h.key(chord)
        f = win.wait_frame(lambda f: not f["capturing"], after=n, what=f"{chord} captured")
        assert f["status"] == f"Raccourci {hotkey} capturé et activé !", f
        # A menu left open would take the next click for itself.
        arm(win)
        assert not menu_open()
        n = win.count()
        h.key("Escape")
        win.wait_frame(lambda f: not f["capturing"], after=n, what="Escape ends the capture")

    h.step("Alt+F4 while listening closes the window")
    arm(win)
    h.key("alt+F4")
    assert win.program.wait(20) == 0


h.main(main, timeout=150)
