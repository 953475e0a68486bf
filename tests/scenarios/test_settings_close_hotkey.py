"""The tray's global hotkey outlives a settings window: a dictation started and stopped with the
hotkey works, then a settings window is opened and closed, and the hotkey dictates again. Under
Wine a process that ends with low-level hooks still set takes the tray's own hook with it, so
the window must remove its capture listener's hooks on each way out: "Fermer", the close box,
Alt+F4 and the end of the session (WM_ENDSESSION, after which the system ends the process)."""

# ctest: run alone (real-time audio)
import re
import time

import harness as h
import settings_items as si
import settings_window as sw
import tray_data as td

HOTKEY = "<ctrl>+<shift>+d"
CHORD = "ctrl+shift+d"
WM_NCHITTEST = 0x0084
HTCLOSE = 20
WM_QUERYENDSESSION = 0x0011
WM_ENDSESSION = 0x0016


class Tray:
    def __init__(self, data):
        self.folder = data / "parlora"
        self.program = h.start(sw.EXE, winenv={"LOCALAPPDATA": data})
        self.wait_log(r"Écouteur global initialisé sur : " + re.escape(HOTKEY))

    def log(self):
        try:
            return (self.folder / "parlora.log").read_text(encoding="utf-8", errors="replace")
        except OSError:
            return ""

    def wait_log(self, pattern, after=0, timeout=20):
        return h.wait_until(lambda: re.search(pattern, self.log()[after:], re.M), timeout=timeout,
                            what=f"tray log /{pattern}/")


def dictate(tray, answers, speech, text):
    """The hotkey starts a recording, the microphone speaks, the hotkey stops it, and the
    service's answer is the dictation's result."""
    mark = len(tray.log())
    answers.append({"text": text})
    h.key(CHORD)
    tray.wait_log(r"\[hotkey\] Raccourci toggle déclenché : " + re.escape(HOTKEY), after=mark)
    tray.wait_log(r"Démarrage de l'enregistrement audio", after=mark)
    h.feed_mic(speech)
    h.key(CHORD)
    tray.wait_log(r"Transcription réussie : \"" + re.escape(text) + r"\"", after=mark, timeout=40)


def close_box_point(hwnd):
    """A screen point that the window itself calls its close box (WM_NCHITTEST), on the title
    bar's right end."""
    left, top, right, bottom = h.window_rect(hwnd)
    for y in range(top + 4, min(top + 40, bottom), 4):
        for x in range(right - 4, max(right - 80, left), -4):
            if h.send(hwnd, WM_NCHITTEST, 0, ((y & 0xFFFF) << 16) | (x & 0xFFFF)) == HTCLOSE:
                return x, y
    raise AssertionError("no close box on the title bar")


def close_with_button(win):
    si.click(win, "Fermer")


def close_with_box(win):
    h.click(*close_box_point(win.hwnd))


def close_with_alt_f4(win):
    h.focus(win.hwnd)
    h.wait_until(lambda: h.foreground() == win.hwnd, what="the window in front")
    h.key("alt+F4")


def end_session(win):
    # What the system does at log-off: ask, tell, then end the process without further notice.
    assert h.send(win.hwnd, WM_QUERYENDSESSION) != 0
    h.send(win.hwnd, WM_ENDSESSION, 1)
    win.program.stop()


WAYS_OUT = [
    ('"Fermer"', close_with_button, 0),
    ("the close box", close_with_box, 0),
    ("Alt+F4", close_with_alt_f4, 0),
    ("the end of the session", end_session, None),
]


def main():
    h.kill_image("Parlora.exe")
    data = h.temp_dir("data")
    server, answers = td.speech_service()
    sw.write_config(data, api_key="sk-test", api_url=server.url + "/v1/audio/transcriptions",
                    hotkey=HOTKEY, hotkey_mode="toggle", language="fr", restore_clipboard=False)
    speech = h.speak("bonjour tout le monde", h.temp_dir("speech") / "speech.wav")
    tray = Tray(data)

    h.step("the hotkey dictates before any settings window")
    dictate(tray, answers, speech, "Avant la fenêtre.")

    for n, (way, close, status) in enumerate(WAYS_OUT, 1):
        h.step(f"a settings window opened and closed with {way}")
        win = si.open_window("--dialog", "hotkey", data=data)
        win.wait_settled()
        close(win)
        rc = win.program.wait(20)
        if status is not None:
            assert rc == status, f"{way}: exit status {rc}"
        h.wait_window_gone(title=sw.TITLE, timeout=10)

        h.step(f"the hotkey dictates after {way}")
        dictate(tray, answers, speech, f"Après la fenêtre {n}.")
        assert tray.program.running()


h.main(main, timeout=280)
