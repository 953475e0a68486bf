"""The hotkey tab under Wine with a running tray instance: Ctrl+Shift+D typed while the capture
listens lands in config.json and the tray's listener reloads onto it (and fires on it); a key
that only the capture listener names (Ctrl+`, "<ctrl>+<") and a combination typed into another
window (only the global hooks see it) are captured; Escape cancels a capture; a recommended button
and "Valider" save. Measures the time from a key press to
the frame that shows the captured hotkey (median of 10)."""

import json
import pathlib
import re
import statistics
import time

import harness as h
import settings_items as si
import settings_window as sw

CAPTURE = "Enregistrer une nouvelle combinaison (cliquer puis appuyer sur vos touches)"


class Tray:
    def __init__(self, data):
        self.folder = pathlib.Path(data) / "parlora"
        self.program = h.start(sw.EXE, winenv={"LOCALAPPDATA": data})

    def log(self):
        try:
            return (self.folder / "parlora.log").read_text(encoding="utf-8", errors="replace")
        except OSError:
            return ""

    def wait_log(self, pattern, after=0, timeout=15):
        return h.wait_until(lambda: re.search(pattern, self.log()[after:], re.M), timeout=timeout,
                            what=f"tray log /{pattern}/")

    def stored(self, field):
        return json.loads((self.folder / "config.json").read_text(encoding="utf-8"))[field]


def capture(win, keys):
    """Arms the capture, presses `keys`; returns the frame that ended it and the press time."""
    n = si.click(win, CAPTURE)
    win.wait_frame(lambda f: f["capturing"], after=n, what="listening")
    time.sleep(0.2)
    n = win.count()
    t0 = time.time()
    h.key(keys)
    f = win.wait_frame(lambda f: not f["capturing"], after=n, what="capture ended")
    return f, t0


def main():
    h.kill_image("Parlora.exe")
    data = h.temp_dir("data")
    sw.write_config(data, api_key="sk-test", hotkey="<ctrl>+<alt>+<space>", theme="dark")
    tray = Tray(data)
    tray.wait_log(r"Écouteur global initialisé sur : <ctrl>\+<alt>\+<space>")

    win = si.open_window("--dialog", "hotkey", data=data)
    h.focus(win.hwnd)
    win.wait_settled()

    h.step("Ctrl+Shift+D while listening: saved, and the tray reloads onto it")
    mark = len(tray.log())
    f, _ = capture(win, "ctrl+shift+d")
    assert f["status"] == "Raccourci <ctrl>+<shift>+d capturé et activé !", f
    assert tray.stored("hotkey") == "<ctrl>+<shift>+d"
    tray.wait_log(r"Configuration rechargée ! Raccourci actif : <ctrl>\+<shift>\+d \(mode: toggle\)", after=mark)
    h.wait_until(lambda: si.find(win, CAPTURE) and si.find(win, "Maj") and si.find(win, "D"), what="the new key caps")

    h.step("the tray's listener fires on the new combination (Escape then cancels the dictation)")
    mark = len(tray.log())
    h.key("ctrl+shift+d")
    tray.wait_log(r"\[hotkey\] Raccourci toggle déclenché : <ctrl>\+<shift>\+d", after=mark)
    time.sleep(0.5)
    h.key("Escape")
    tray.wait_log(r"Touche Échap pressée", after=mark)

    h.step("a key only the listener names: Ctrl+` (VK_OEM_3) gives <ctrl>+<")
    f, _ = capture(win, "ctrl+grave")
    assert f["status"] == "Raccourci <ctrl>+< capturé et activé !", f
    assert tray.stored("hotkey") == "<ctrl>+<"

    h.step("typed into another window: only the global listener sees it")
    n = si.click(win, CAPTURE)
    win.wait_frame(lambda f: f["capturing"], after=n, what="listening")
    pad = h.start("notepad")  # in front of the settings window, with the keyboard focus
    pad_hwnd = h.wait_window(cls="Notepad", pid=pad.wpid, visible=True, timeout=15)
    h.focus(pad_hwnd)
    time.sleep(0.3)
    n = win.count()
    h.key("alt+F9")
    f = win.wait_frame(lambda f: not f["capturing"], after=n, what="capture ended by the listener")
    assert f["status"] == "Raccourci <alt>+f9 capturé et activé !", f
    assert tray.stored("hotkey") == "<alt>+f9"
    pad.stop()
    h.focus(win.hwnd)
    time.sleep(0.3)

    h.step("Escape cancels a capture: nothing saved")
    before = win.last()["status"]
    writes = tray.log().count("Configuration rechargée")
    f, _ = capture(win, "Escape")
    assert f["status"] == before, f
    assert tray.stored("hotkey") == "<alt>+f9"
    time.sleep(0.5)
    assert tray.log().count("Configuration rechargée") == writes

    h.step("a recommended button saves its value")
    mark = len(tray.log())
    n = si.click(win, "Touche F8")
    f = win.wait_frame(lambda f: f["status"] == "Raccourci appliqué : f8", after=n, what="applied status")
    assert tray.stored("hotkey") == "f8"
    tray.wait_log(r"Raccourci actif : f8 \(mode: toggle\)", after=mark)

    h.step("typed by hand, then Valider")
    n = si.click(win, "manual_hotkey", kind="TextField")
    time.sleep(0.2)
    h.key("ctrl+a")
    h.type_text("<ctrl>+f7")
    win.wait_frame(lambda f: f["dirty"], after=n, what="unsaved edit")
    mark = len(tray.log())
    n = si.click(win, "Valider")
    f = win.wait_frame(lambda f: f["status"] == "Raccourci validé : <ctrl>+f7", after=n, what="validated status")
    assert not f["dirty"], f
    assert tray.stored("hotkey") == "<ctrl>+f7"
    tray.wait_log(r"Raccourci actif : <ctrl>\+f7 \(mode: toggle\)", after=mark)

    h.step("key press to the captured hotkey on screen, 10 times")
    latencies, draws, starts = [], [], []
    for i in range(10):
        key = f"F{2 + i % 6}"
        f, t0 = capture(win, key)
        assert f["status"] == f"Raccourci {key.lower()} capturé et activé !", f
        latencies.append(f["unix_ms"] - t0 * 1000.0)
        draws.append(f["draw_us"] / 1000.0)
        starts.append(latencies[-1] - draws[-1])
    h.step(f"press to frame: median {statistics.median(latencies):.0f} ms "
           f"(min {min(latencies):.0f}, max {max(latencies):.0f}); that frame's own time (its save included) "
           f"median {statistics.median(draws):.0f} ms; press to the start of that frame median "
           f"{statistics.median(starts):.0f} ms")

    assert win.close() == 0
    tray.program.stop()


h.main(main, timeout=240)
