"""How the tray instance under Wine delivers what a dictation gave, when things go wrong: a target
window closed while recording gets no keys (nor does the window in front), the text stays on the
clipboard and in the history, and a critical balloon says so; a 200 answer without a text is an
error whose audio "Réessayer la dernière dictée" sends again, byte for byte; "Copier le dernier
texte" while another program holds the clipboard says it could not copy."""

import json
import re
import time

import harness as h
from tray_data import DATA, LOG, files_kept, kill_tray, log_text, speech_service, wait_log, wav_of

EXE = h.build_path("Parlora.exe")
TRAY_AREA = (800, 775, 1280, 800)
NOT_IN_FRONT = ("La fenêtre cible n'a pas pu être remise au premier plan : le texte n'a pas été inséré.\n"
                "Il est dans le presse-papier (Ctrl+V) et dans l'historique (« Copier le dernier texte » "
                "dans le menu).")
NO_TEXT = "Réponse de l'API Velis sans texte de transcription : quota dépassé"
COPY_FAILED = ("Le dernier texte n'a pas pu être copié dans le presse-papier (un autre programme l'occupe "
               "peut-être).\nRéessayez « Copier le dernier texte » dans un instant.")


def toggle():
    res = h.run(EXE, "--toggle", timeout=30)
    assert res.rc == 0, res


def balloons():
    """The texts of the balloons on screen (Wine draws each as a tooltip window that answers
    WM_GETTEXT with its body); one may go away while it is read."""
    texts = []
    for w in h.windows():
        if w.cls == "tooltips_class32":
            try:
                texts.append(h.window_text(w.hwnd))
            except h.HarnessError:
                pass
    return texts


def wait_balloon(text, timeout=20):
    return h.wait_until(lambda: text in balloons(), timeout=timeout, interval=0.2, what=f"balloon {text!r}")


def locate_icon(timeout=10):
    end = time.monotonic() + timeout
    while True:
        shot = h.screenshot()
        box = shot.bbox((46, 204, 113), 30, TRAY_AREA)
        if box and shot.count((255, 255, 255), 30, box) > 0:
            return (box[0] + box[2]) // 2, (box[1] + box[3]) // 2
        if time.monotonic() > end:
            raise AssertionError("no idle tray icon")
        time.sleep(0.25)


def choose(item):
    """Opens the tray menu with a right click and clicks its item number `item` (1 to 9). The
    items are told apart by their drawn icons, one coloured cluster of rows per item."""
    h.click(*locate_icon(), button=3)
    menu = h.wait_window(cls="#32768", visible=True, timeout=10)
    time.sleep(0.4)
    left, top, right, bottom = h.window_rect(menu)
    shot = h.screenshot()
    rows = []
    for y in range(top + 1, bottom - 1):
        for x in range(left + 2, min(left + 34, right)):
            r, g, b = shot.pixel(x, y)
            if max(r, g, b) - min(r, g, b) > 80:
                rows.append(y)
                break
    clusters = []
    for y in rows:
        if clusters and y - clusters[-1][1] <= 2:
            clusters[-1][1] = y
        else:
            clusters.append([y, y])
    assert len(clusters) >= 8, f"menu icons not found: {clusters}"  # the last may sit under the pointer
    y = (clusters[item - 1][0] + clusters[item - 1][1]) // 2
    h.click(left + 60, y)


def bring_to_front(hwnd):
    def in_front():
        h.focus(hwnd)
        time.sleep(0.2)
        return h.foreground() == hwnd
    h.wait_until(in_front, timeout=10, interval=0.1, what=f"window {hwnd} in front")


def dictate(speech, target, mark, close_before_stop=None):
    bring_to_front(target)
    toggle()
    m = wait_log(r"Démarrage de l'enregistrement audio\. Fenêtre active = (.*)$", after=mark)
    assert m.group(1) == f'Some("{target}")', m.group(1)
    h.feed_mic(speech)
    if close_before_stop:
        close_before_stop()
    time.sleep(0.6)
    toggle()


def stop():
    kill_tray()
    # A balloon stays up to 10 s: leave the notification area as the next scenario expects it.
    end = time.monotonic() + 20
    while balloons() and time.monotonic() < end:
        time.sleep(0.5)


def main():
    with files_kept("config.json", "history.json", stop=stop):
        scenario()


def scenario():
    h.kill_image("Parlora.exe")
    server, answers = speech_service()
    DATA.mkdir(parents=True, exist_ok=True)
    (DATA / "config.json").write_text(json.dumps({
        "api_key": "sk-livraison", "api_url": server.url + "/v1/audio/transcriptions",
        "show_notifications": False, "sound_feedback": False, "floating_indicator": False,
        "restore_clipboard": True, "format_punctuation": False, "language": "fr"}), encoding="utf-8")
    (DATA / "history.json").unlink(missing_ok=True)
    LOG.unlink(missing_ok=True)
    speech = h.speak("bonjour tout le monde", h.temp_dir("speech") / "speech.wav")

    target_app = h.start("notepad")
    target = h.wait_window(cls="Notepad", pid=target_app.wpid, timeout=20)
    other_app = h.start("notepad")
    other = h.wait_window(cls="Notepad", pid=other_app.wpid, timeout=20)
    tray = h.start(EXE)
    wait_log(r"Écouteur global initialisé")
    time.sleep(1)  # the start-up notice and the warm-up are over

    h.step("the target window is closed while recording: no keys anywhere, the text kept")
    answers.append({"text": "Texte sans destination"})
    h.clipboard_set("ancien presse-papier")
    mark = len(log_text())

    def close_target():
        target_app.stop()
        h.wait_window_gone(cls="Notepad", pid=target_app.wpid, timeout=10)
        bring_to_front(other)

    dictate(speech, target, mark, close_before_stop=close_target)
    wait_log(r"\[WARN\] \[paste\] Fenêtre cible absente du premier plan : aucune touche envoyée, "
             r"texte laissé dans le presse-papier", after=mark)
    wait_log(r"Résultat injection directe : false", after=mark)
    wait_balloon(NOT_IN_FRONT)
    assert h.edit_text(hwnd=other) == "", repr(h.edit_text(hwnd=other))
    assert h.clipboard_get() == "Texte sans destination"  # left there, never restored
    history = json.loads((DATA / "history.json").read_text(encoding="utf-8"))
    assert history[0]["text"] == "Texte sans destination", history

    h.step("a 200 answer without a text is an error; Retry sends the same WAV again")
    answers.append({"error": "quota dépassé"})
    mark = len(log_text())
    time.sleep(0.5)
    dictate(speech, other, mark)
    wait_log(r"\[ERROR\] Erreur transcription : " + re.escape(NO_TEXT) + "$", after=mark)
    wait_balloon(NO_TEXT + "\n(Utilisez « Réessayer la dernière dictée » dans le menu)")
    assert "Aucune parole détectée" not in log_text()[mark:]
    posts = [r for r in server.requests if r.method == "POST"]
    answers.append({"text": "Deuxième essai"})
    choose(2)  # "Réessayer la dernière dictée"
    wait_log(r"Transcription réussie : \"Deuxième essai\"", after=mark)
    retried = [r for r in server.requests if r.method == "POST"]
    assert len(retried) == len(posts) + 1, retried
    assert wav_of(retried[-1].body) == wav_of(posts[-1].body), "Retry sent other audio"
    wait_log(r"Résultat injection directe : true", after=mark)
    h.wait_until(lambda: h.edit_text(hwnd=other) == "Deuxième essai", timeout=20, what="retried text pasted")

    h.step("Copier le dernier texte while another program holds the clipboard: an error, not 'copied'")
    mark = len(log_text())
    holder = h.start(h.build_path("input_pastetool.exe"), "hold", "--ms", "6000")
    h.wait_until(lambda: "held" in holder.stdout, timeout=10, what="clipboard held")
    choose(4)  # "Copier le dernier texte"
    wait_log(r"\[ERROR\] Erreur lors de la copie dans le presse-papier", after=mark)
    wait_balloon(COPY_FAILED)
    holder.wait(15)
    h.clipboard_set("autre chose")
    choose(4)
    h.wait_until(lambda: h.clipboard_get() == "Deuxième essai", timeout=10, what="copied once the clipboard is free")
    assert tray.running()
    # Each balloon's thread takes its entry out of the notification area after 5 s; a tray
    # instance ended before that would leave the entries (and their balloons) to the next test.
    time.sleep(6)
    tray.stop()
    other_app.stop()
    server.stop()


h.main(main, timeout=240)
