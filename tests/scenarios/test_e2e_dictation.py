"""One dictation from end to end under Wine: the tray instance with a test settings file, French
speech from espeak-ng as the microphone, a local stand-in for the speech service, Notepad in
front. The hotkey (xdotool) starts and stops the recording; the stand-in checks the upload and
answers with spoken punctuation; the punctuated text lands in Notepad and at the top of
history.json, and the former clipboard text comes back. Then: Escape cancels a recording,
a failed transcription enables "Réessayer la dernière dictée" and the retry pastes, and the
push-to-talk mode records while the keys are held."""

# ctest: run alone (real-time audio)
import json
import re
import struct
import time

import harness as h

EXE = h.build_path("Parlora.exe")
PATH = "/v1/audio/transcriptions"
KEY = "sk-e2e-0123456789"
HOTKEY = "<ctrl>+<alt>+<space>"
CHORD = "ctrl+alt+space"
IDLE_GREEN = (46, 204, 113)
TRAY_AREA = (800, 740, 1280, 800)   # the bottom-right corner of the 1280x800 virtual desktop
FORMER_CLIPBOARD = "ancien presse-papier (à remettre)"

SPEECH = "Bonjour, ceci est une dictée de test. Ça marche, merci !"
DICTATIONS = [
    ("bonjour virgule ceci est une dictée de test point ouvrez les guillemets ça marche "
     "fermez les guillemets merci point d'exclamation",
     "Bonjour, ceci est une dictée de test. « Ça marche » merci !"),
    ("nouvelle tentative virgule tout va bien point", "Nouvelle tentative, tout va bien."),
    ("deuxième essai deux points le point fort reste la clarté point",
     "Deuxième essai : le point fort reste la clarté."),
]


# --------------------------------------------------------------------------------------------
# The speech service stand-in

def parse_multipart(body, boundary):
    """{name: (data, filename, content_type)}; raises on anything malformed."""
    delim = b"--" + boundary.encode()
    chunks = body.split(delim)
    assert chunks[0] == b"", chunks[0][:80]
    assert chunks[-1] in (b"--\r\n", b"--"), chunks[-1][:80]
    parts = {}
    for c in chunks[1:-1]:
        assert c.startswith(b"\r\n") and c.endswith(b"\r\n"), c[:80]
        head, sep, data = c[2:-2].partition(b"\r\n\r\n")
        assert sep, head[:200]
        headers = {}
        for line in head.decode("utf-8").split("\r\n"):
            k, v = line.split(":", 1)
            headers[k.strip().lower()] = v.strip()
        disp = headers["content-disposition"]
        assert disp.startswith("form-data;"), disp
        name = re.search(r'\bname="([^"]*)"', disp).group(1)
        fname = re.search(r'\bfilename="([^"]*)"', disp)
        assert name not in parts, f"part {name} twice"
        parts[name] = (data, fname.group(1) if fname else None, headers.get("content-type"))
    return parts


def wav_facts(data):
    """(channels, rate, bits, seconds) of a PCM WAV file."""
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", data[:16]
    assert struct.unpack("<I", data[4:8])[0] == len(data) - 8
    pos, fmt, pcm = 12, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if cid == b"fmt ":
            fmt = struct.unpack("<HHIIHH", data[pos + 8:pos + 24])
        elif cid == b"data":
            pcm = data[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    assert fmt and pcm is not None, "fmt or data chunk missing"
    tag, channels, rate, byte_rate, align, bits = fmt
    assert tag == 1 and byte_rate == rate * channels * bits // 8 and align == channels * bits // 8, fmt
    return channels, rate, bits, len(pcm) / byte_rate


class Service:
    """Answers HEAD (the warm-up) with 200 and each transcription POST with the next planned
    reply; records every upload and what was wrong with it."""

    def __init__(self):
        self.replies, self.uploads, self.faults = [], [], []
        self.server = h.HttpServer(self.handle)
        self.url = self.server.url + PATH

    def plan(self, reply):
        self.replies.append(reply)

    def handle(self, req):
        if req.method == "HEAD":
            return h.Response(200)
        try:
            assert req.method == "POST" and req.path == PATH, (req.method, req.path)
            assert req.headers.get("authorization") == "Bearer " + KEY, req.headers.get("authorization")
            m = re.fullmatch(r"multipart/form-data; boundary=(\S+)", req.headers.get("content-type", ""))
            assert m, req.headers.get("content-type")
            parts = parse_multipart(req.body, m.group(1))
            assert sorted(parts) == ["file", "language", "model"], sorted(parts)
            wav, fname, ctype = parts["file"]
            assert (fname, ctype) == ("speech.wav", "audio/wav"), (fname, ctype)
            assert parts["model"][:2] == (b"whisper-large-v3", None), parts["model"]
            assert parts["language"][:2] == (b"fr", None), parts["language"]
            self.uploads.append(wav)
        except Exception as e:  # noqa: BLE001 - reported by the scenario, not the server thread
            self.faults.append(repr(e))
            return h.Response(400, "bad upload")
        reply = self.replies.pop(0) if self.replies else (500, "no reply planned")
        if isinstance(reply, str):
            return h.Response.json({"text": reply})
        return h.Response(reply[0], reply[1])

    def wait_upload(self, count, timeout=60):
        h.wait_until(lambda: len(self.uploads) + len(self.faults) >= count, timeout,
                     what=f"upload #{count}")
        assert not self.faults, self.faults
        return self.uploads[count - 1]


# --------------------------------------------------------------------------------------------
# The tray instance and what it leaves behind

class Tray:
    def __init__(self, data, service, **fields):
        self.data, self.folder = data, data / "parlora"
        self.folder.mkdir(parents=True, exist_ok=True)
        cfg = {"api_key": KEY, "api_url": service.url, "hotkey": HOTKEY, "hotkey_mode": "toggle",
               "language": "fr", "model": "whisper-large-v3", "format_punctuation": True,
               "restore_clipboard": True, "show_notifications": False, "sound_feedback": False,
               "floating_indicator": False}
        cfg.update(fields)
        (self.folder / "config.json").write_text(json.dumps(cfg, ensure_ascii=False), encoding="utf-8")
        self.mark = len(self.log())
        self.app = h.start(EXE, winenv={"LOCALAPPDATA": h.win_path(data)})
        self.wait_log(r"\[INFO\] Écouteur global initialisé sur : " + re.escape(HOTKEY))

    def log(self):
        try:
            return (self.folder / "parlora.log").read_text(encoding="utf-8", errors="replace")
        except OSError:
            return ""

    def wait_log(self, pattern, timeout=30):
        """The first log line matching `pattern` after the previous match; returns the match."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            text = self.log()
            m = re.search(pattern, text[self.mark:], re.M)
            if m:
                self.mark += m.end()
                return m
            if not self.app.running():
                break
            time.sleep(0.1)
        raise AssertionError(f"no log line /{pattern}/ in {timeout} s; log since start:\n{self.log()}")

    def history(self):
        return json.loads((self.folder / "history.json").read_text(encoding="utf-8"))

    def stop(self):
        self.app.stop()


def tray_icons():
    """Centres of the idle-green icons in the tray, right to left."""
    shot = h.screenshot()
    xs = sorted({x for x in range(TRAY_AREA[0], TRAY_AREA[2])
                 if shot.count(IDLE_GREEN, 30, (x, TRAY_AREA[1], x + 1, TRAY_AREA[3])) > 3}, reverse=True)
    icons, run = [], []
    for x in xs + [None]:
        if run and (x is None or run[-1] - x > 1):
            box = shot.bbox(IDLE_GREEN, 30, (run[-1], TRAY_AREA[1], run[0] + 1, TRAY_AREA[3]))
            icons.append(((box[0] + box[2]) // 2, (box[1] + box[3]) // 2))
            run = []
        if x is not None:
            run.append(x)
    return icons


def open_menu(tray):
    """Opens our tray icon's menu; returns the rect of each of its first two items (plain items
    of equal height: "Démarrer dictée" and "Réessayer la dernière dictée")."""
    icons = h.wait_until(tray_icons, 20, what="the idle tray icon")
    for icon in icons:
        h.click(*icon, button=3)
        menu = h.wait_until(lambda: [w for w in h.windows(all=True) if w.cls == "#32768" and w.visible],
                            10, what="the tray menu")[0]
        if h.window_pid(menu.hwnd) != tray.app.wpid:
            h.click(640, 300)  # another program's icon: close its menu and try the next one
            continue
        left, top, right, bottom = menu.rect
        # A 3-pixel frame, nine items and three 9-pixel separators (as Wine draws this menu).
        item = (bottom - top - 6 - 3 * 9) // 9
        return [(left + 3, top + 3 + k * item, right - 3, top + 3 + (k + 1) * item) for k in range(2)]
    raise AssertionError(f"none of the tray icons {icons} belongs to Parlora")


def text_pixels(rect):
    """Dark (enabled-text) pixels in the text part of a menu item."""
    l, t, r, b = rect
    return h.screenshot().count((0, 0, 0), 60, (l + 3 * (b - t), t, r, b))


def close_menu():
    h.click(640, 300)  # the empty desktop
    h.wait_until(lambda: not [w for w in h.windows(all=True) if w.cls == "#32768" and w.visible], 10,
                 what="the tray menu closed")


# --------------------------------------------------------------------------------------------

def wait_notepad(hwnd, before, text, timeout=30):
    """Waits until Notepad holds `before` followed by the pasted `text`; returns its content.
    The hotkey's own keys reach Notepad too (they are only observed), and Wine now and then
    turns a held Ctrl+Alt+Space into a typed space: one space before the text is accepted."""
    got = None
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        got = h.edit_text(hwnd)
        if got in (before + text, before + " " + text):
            return got
        time.sleep(0.1)
    raise AssertionError(f"Notepad holds {got!r}, expected {before + text!r}")


def unchanged_notepad(hwnd, before):
    """Nothing was pasted (a typed space from the hotkey aside, as above); returns the content."""
    got = h.edit_text(hwnd)
    assert got in (before, before + " "), f"Notepad holds {got!r}, expected {before!r}"
    return got


def wait_clipboard(want, timeout=20):
    got = None
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        got = h.clipboard_get()
        if got == want:
            return
        time.sleep(0.1)
    raise AssertionError(f"the clipboard holds {got!r}, expected {want!r}")


def check_upload(wav, speech, fed_seconds, label):
    channels, rate, bits, seconds = wav_facts(wav)
    assert (channels, rate, bits) == (1, 16000, 16), (label, channels, rate, bits)
    # The recording holds the speech and the moments before and after it; never less.
    assert fed_seconds - 0.2 <= seconds <= fed_seconds + 30, (label, seconds, fed_seconds)  # and not hung
    corr, lag = h.similarity(speech, wav)
    h.step(f"{label}: {seconds:.2f} s at 16 kHz mono, correlation {corr:.3f} at lag {lag:.2f} s")
    assert corr > 0.9, (label, corr)


def main():
    scratch = h.temp_dir("e2e")
    data = h.temp_dir("data")
    speech = h.speak(SPEECH, scratch / "speech.wav")
    speech_seconds = wav_facts(open(speech, "rb").read())[3]
    # A tray instance left by an earlier scenario would own the instance mutex and the pipe.
    h.wait_until(lambda: not [p for p in h.windows_processes() if p[2].lower() == "parlora.exe"], 15,
                 what="no other Parlora.exe in this prefix")

    service = Service()
    notepad = h.start("notepad")
    pad = h.wait_window(cls="Notepad", pid=notepad.wpid, timeout=15)
    h.clipboard_set(FORMER_CLIPBOARD)
    tray = Tray(data, service)

    h.step("toggle: hotkey, speech, hotkey again: the punctuated text lands in Notepad")
    service.plan(DICTATIONS[0][0])
    h.focus(pad)
    h.key(CHORD)
    tray.wait_log(r"Démarrage de l'enregistrement audio\. Fenêtre active = Some\(\"" + str(pad) + r"\"\)")
    h.feed_mic(speech)
    time.sleep(0.5)
    h.key(CHORD)
    tray.wait_log(r"Arrêt de l'enregistrement audio et préparation transcription\.\.\.")
    check_upload(service.wait_upload(1), speech, speech_seconds, "toggle upload")
    expected = DICTATIONS[0][1]
    content = wait_notepad(pad, "", expected)
    tray.wait_log(r"Transcription réussie : " + re.escape(json.dumps(expected, ensure_ascii=False)))
    tray.wait_log(r"Résultat injection directe : true")
    entries = tray.history()
    assert entries and entries[0]["text"] == expected, entries[:2]
    wait_clipboard(FORMER_CLIPBOARD)

    h.step("Escape cancels the recording: nothing is sent, nothing is pasted")
    h.focus(pad)
    h.key(CHORD)
    tray.wait_log(r"Démarrage de l'enregistrement audio")
    cancelled_feed = h.feed_mic(speech, wait=False)
    time.sleep(1.0)  # some speech recorded
    h.key("Escape")
    tray.wait_log(r"Dictée annulée par l'utilisateur \(Échap\)\.")
    # Nothing was sent: the next dictation's upload is the second one (checked below), and Notepad
    # is unchanged after that dictation's failure.

    h.step("a failed transcription enables Retry; retrying re-sends the WAV and pastes")
    rows = open_menu(tray)
    assert text_pixels(rows[0]) > 20 and text_pixels(rows[1]) == 0, "Retry must start disabled"
    close_menu()
    service.plan((500, "panne du service"))
    service.plan(DICTATIONS[1][0])
    assert cancelled_feed.wait(60) == 0  # the cancelled speech has finished playing
    h.focus(pad)
    h.key(CHORD)
    tray.wait_log(r"Démarrage de l'enregistrement audio\. Fenêtre active = Some\(\"" + str(pad) + r"\"\)")
    h.feed_mic(speech)
    time.sleep(0.5)
    h.key(CHORD)
    failed = service.wait_upload(2)
    check_upload(failed, speech, speech_seconds, "failed upload")  # the full speech: not the cancelled one
    tray.wait_log(r"\[ERROR\] Erreur transcription : Erreur API Velis \(500 Internal Server Error\) : panne du service")
    assert len(service.uploads) == 2 and not service.faults, (len(service.uploads), service.faults)
    content = unchanged_notepad(pad, content)  # the failure pastes nothing (logged after the answer)
    rows = open_menu(tray)
    assert text_pixels(rows[1]) > 20, "Retry must be enabled after a failed transcription"
    h.click((rows[1][0] + rows[1][2]) // 2, (rows[1][1] + rows[1][3]) // 2)
    retried = service.wait_upload(3)
    assert retried == failed, "Retry must send the kept WAV unchanged"
    content = wait_notepad(pad, content, DICTATIONS[1][1])  # back in the window in front at record start
    assert tray.history()[0]["text"] == DICTATIONS[1][1]
    wait_clipboard(FORMER_CLIPBOARD)
    rows = open_menu(tray)
    assert text_pixels(rows[1]) == 0, "a successful retry disables Retry again"
    close_menu()

    h.step("push-to-talk: the recording lasts while the keys are held")
    tray.stop()
    tray = Tray(data, service, hotkey_mode="hold")
    service.plan(DICTATIONS[2][0])
    h.focus(pad)
    h.key_down(CHORD)
    tray.wait_log(r"Démarrage de l'enregistrement audio")
    h.feed_mic(speech)
    time.sleep(0.5)
    h.key_up(CHORD)
    tray.wait_log(r"Arrêt de l'enregistrement audio et préparation transcription\.\.\.")
    check_upload(service.wait_upload(4), speech, speech_seconds, "push-to-talk upload")
    wait_notepad(pad, content, DICTATIONS[2][1])
    assert [e["text"] for e in tray.history()[:3]] == [DICTATIONS[2][1], DICTATIONS[1][1], DICTATIONS[0][1]]
    wait_clipboard(FORMER_CLIPBOARD)

    tray.stop()
    notepad.stop()


h.main(main, timeout=240)
