"""The settings window against a running tray instance, driven with the real mouse and keyboard:
the header, status bar, page and save button in their palette colours in both themes (and the
premultiplied icons without dark fringes); a click on "Enregistrer la configuration" writes
config.json and the tray instance logs its reload; the theme button saves and redraws light;
Ctrl+S saves; the autostart toggle follows the Run value, and a save writes the quoted path."""

import json
import re
import time

import harness as h
import settings_window as sw

RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
SAVED = "Modifications enregistrées et activées !"
RELOADED = r"\[INFO\] Configuration rechargée"


class Log:
    def __init__(self, path):
        self.path, self.mark = path, 0

    def text(self):
        try:
            return self.path.read_text(encoding="utf-8", errors="replace")
        except OSError:
            return ""

    def set_mark(self):
        self.mark = len(self.text())

    def wait(self, pattern, timeout=15):
        h.wait_until(lambda: re.search(pattern, self.text()[self.mark:], re.M), timeout=timeout,
                     what=f"log line /{pattern}/")


def reg(*args):
    return h.run("reg", *args, timeout=60)


def header_height(win):
    return round(44 * win.scale())


def check_colours(win, theme):
    """Header, status bar, page and save button in the theme's slots; returns the save button's box."""
    shot = win.shot()
    cx = lambda x, y: shot.pixel(*win.client_point(x, y))  # noqa: E731
    s = win.scale()
    assert cx(round(300 * s), 4) == sw.slot(theme, 1), ("header", theme, cx(round(300 * s), 4))
    assert cx(round(100 * s), -4) == sw.slot(theme, 2), ("status bar", theme, cx(round(100 * s), -4))
    assert cx(round(12 * s), round(300 * s)) == sw.slot(theme, 0), ("page", theme, cx(round(12 * s), round(300 * s)))
    box = shot.bbox(sw.slot(theme, 8), 0, win.client_region(round(-300 * s), round(-80 * s), -1, -1))
    assert box, ("no save button", theme)
    w, hgt = box[2] - box[0], box[3] - box[1]
    assert abs(w - 228 * s) <= 3 and abs(hgt - 34 * s) <= 3, ("save button size", theme, box)
    return box


def check_icon_edges(win, theme):
    """The header's microphone over the header fill: every soft edge pixel lies between the blue
    of the icon and the fill (premultiplied blending), not darker and greyer (straight blending of
    premultiplied pixels)."""
    shot = win.shot()
    bg = sw.slot(theme, 1)
    bg_lum = 0.3 * bg[0] + 0.59 * bg[1] + 0.11 * bg[2]
    s = win.scale()
    l, t, r, b = win.client_region(round(14 * s), 3, round(42 * s), round(40 * s))  # inside the border
    bad, edge = [], 0
    for y in range(t, b):
        for x in range(l, r):
            p = shot.pixel(x, y)
            drop = bg_lum - (0.3 * p[0] + 0.59 * p[1] + 0.11 * p[2])
            if drop <= 8:
                continue
            edge += 1
            if max(p) - min(p) < 0.7 * drop:
                bad.append(((x, y), p))
    assert edge > 50, "no icon in the header"
    assert len(bad) <= 2, bad[:10]


def click_box(box):
    h.click((box[0] + box[2]) // 2, (box[1] + box[3]) // 2)


def main():
    h.kill_image("Parlora.exe")
    data = h.temp_dir("data")
    config = sw.write_config(data, theme="dark", api_key="sk-test")
    log = Log(config.parent / "parlora.log")
    reg("delete", RUN_KEY, "/v", "Parlora", "/f")

    h.step("tray instance")
    tray = h.start(sw.EXE, winenv={"LOCALAPPDATA": data})
    log.wait(r"\[(INFO|ERROR)\] (Écouteur global initialisé|\[hotkey\])")
    time.sleep(0.5)  # past the start-up notice

    win = sw.open_window("--dialog", data=data)
    win.wait_settled()

    h.step("dark colours")
    save = check_colours(win, "dark")

    h.step("a click on the save button writes config.json and the tray reloads")
    config.unlink()
    log.set_mark()
    n = win.count()
    click_box(save)
    win.wait_frame(lambda f: f["status"] == SAVED, after=n, what="the save's status")
    stored = json.loads(config.read_text(encoding="utf-8"))
    assert stored["theme"] == "dark" and stored["api_key"] not in ("", "sk-test"), stored  # the key is protected
    log.wait(RELOADED)

    h.step("the theme button saves and redraws light")
    shot = win.shot()
    top, bottom = win.client_point(0, 0)[1], win.client_point(0, header_height(win))[1]
    badge = shot.bbox(sw.slot("dark", 17), 0, (win.client_point(round(-200 * win.scale()), 0)[0], top,
                                                 win.client_point(-1, 0)[0], bottom))
    assert badge, "no badge"
    # The theme button sits 8 px left of the badge.
    theme_box = shot.bbox(sw.slot("dark", 13), 0, (badge[0] - round(140 * win.scale()), top, badge[0] - 2, bottom))
    assert theme_box, "no theme button"
    log.set_mark()
    n = win.count()
    click_box(theme_box)
    win.wait_frame(lambda f: f["theme"] == "light", after=n, what="the light theme")
    assert json.loads(config.read_text(encoding="utf-8"))["theme"] == "light"
    log.wait(RELOADED)
    win.wait_settled()
    check_colours(win, "light")
    check_icon_edges(win, "light")

    h.step("Ctrl+S saves")
    config.unlink()
    log.set_mark()
    h.focus(win.hwnd)
    n = win.count()
    h.key("ctrl+s")
    h.wait_until(config.exists, what="config.json written again")
    win.wait_frame(lambda f: f["status"] == SAVED, after=n, what="the save's status")
    assert json.loads(config.read_text(encoding="utf-8"))["theme"] == "light"
    log.wait(RELOADED)
    assert win.close() == 0

    h.step("autostart shows the Run value, whatever config.json says; a save writes the quoted path")
    assert reg("add", RUN_KEY, "/v", "Parlora", "/t", "REG_SZ", "/d", "x", "/f").rc == 0
    sw.write_config(data, autostart=False, api_key="sk-test")
    win = sw.open_window("--dialog", data=data)
    assert win.frames()[0]["autostart"] is True
    save = check_colours(win, "dark")
    n = win.count()
    click_box(save)
    win.wait_frame(lambda f: f["status"] == SAVED, after=n, what="the save's status")
    out = reg("query", RUN_KEY, "/v", "Parlora").stdout
    assert f'"{h.win_path(sw.WINDOW_EXE)}"'.lower() in out.lower(), out  # the running program's path
    assert win.close() == 0

    assert reg("delete", RUN_KEY, "/v", "Parlora", "/f").rc == 0
    sw.write_config(data, autostart=True, api_key="sk-test")
    win = sw.open_window("--dialog", data=data)
    assert win.frames()[0]["autostart"] is False
    assert win.close() == 0
    tray.stop()


h.main(main, timeout=200)
