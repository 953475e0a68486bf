"""One whole dictation through the tray instance under Wine: "--toggle" starts the recording
with Notepad as the remembered window, the fed microphone speaks, the second "--toggle" stops
it, the WAV goes to a local speech service, and the punctuated answer lands in Notepad and the
history. Then a failed transcription, and a recording cancelled with Escape."""

import json
import struct
import time

import harness as h
from tray_data import DATA, LOG, files_kept, log_text, speech_service, wait_log, wav_of

EXE = h.build_path("Parlora.exe")


def toggle():
    res = h.run(EXE, "--toggle", timeout=30)
    assert res.rc == 0 and res.stdout == "Commande toggle transmise à l'instance active.\n", res


def main():
    with files_kept("config.json", "history.json"):
        scenario()


def scenario():
    h.kill_image("Parlora.exe")
    server, answers = speech_service()
    DATA.mkdir(parents=True, exist_ok=True)
    (DATA / "config.json").write_text(json.dumps({
        "api_key": "sk-dictee", "api_url": server.url + "/v1/audio/transcriptions",
        "show_notifications": False, "sound_feedback": False, "floating_indicator": True,
        "restore_clipboard": False, "language": "fr"}), encoding="utf-8")
    (DATA / "history.json").unlink(missing_ok=True)
    LOG.unlink(missing_ok=True)

    speech = h.speak("bonjour tout le monde", h.temp_dir("speech") / "speech.wav")

    h.step("Notepad in front, tray instance started")
    notepad = h.start("notepad")
    pad = h.wait_window(cls="Notepad", pid=notepad.wpid, timeout=20)
    tray = h.start(EXE)
    wait_log(r"Écouteur global initialisé")

    h.step("dictation: toggle, speak, toggle")
    answers.append({"text": "Bonjour virgule tout le monde point"})
    mark = len(log_text())
    for _ in range(20):
        h.focus(pad)
        if h.foreground() == pad:
            break
        time.sleep(0.1)
    toggle()
    m = wait_log(r"Démarrage de l'enregistrement audio\. Fenêtre active = (.*)$", after=mark)
    assert m.group(1) == f'Some("{pad}")', m.group(1)
    h.wait_window(cls="ParloraOverlayClass", timeout=20)
    h.feed_mic(speech)
    time.sleep(0.6)
    toggle()
    wait_log(r"Audio capturé : \d+\.\d\ds \(\d+ octets\)\. Envoi à Velis\.\.\.", after=mark)
    wait_log(r"Résultat injection directe : true", after=mark)
    assert h.edit_text(hwnd=pad) == "Bonjour, tout le monde.", repr(h.edit_text(hwnd=pad))
    assert "Transcription réussie : \"Bonjour, tout le monde.\"" in log_text()

    req = [r for r in server.requests if r.method == "POST"][-1]
    assert req.method == "POST" and req.path == "/v1/audio/transcriptions"
    assert req.headers.get("authorization") == "Bearer sk-dictee"
    wav = wav_of(req.body)
    assert struct.unpack("<I", wav[24:28])[0] == 16000 and len(wav) > 44 + 16000  # > 0.5 s at 16 kHz
    history = json.loads((DATA / "history.json").read_text(encoding="utf-8"))
    assert history[0]["text"] == "Bonjour, tout le monde.", history
    h.wait_window_gone(cls="ParloraOverlayClass", timeout=20)

    h.step("a failed transcription is reported and keeps the audio")
    answers.append((401, "unauthorized"))
    mark = len(log_text())
    time.sleep(0.5)
    toggle()
    wait_log(r"Démarrage de l'enregistrement audio", after=mark)
    h.feed_mic(speech)
    time.sleep(0.6)
    toggle()
    wait_log(r"\[ERROR\] Erreur transcription : Erreur 401 : Clé API Velis invalide ou expirée\.", after=mark)
    assert h.edit_text(hwnd=pad) == "Bonjour, tout le monde."

    h.step("Escape cancels a recording")
    mark = len(log_text())
    time.sleep(0.5)
    toggle()
    wait_log(r"Démarrage de l'enregistrement audio", after=mark)
    h.focus(pad)
    h.key("Escape")
    wait_log(r"\[INFO\] Dictée annulée par l'utilisateur \(Échap\)\.", after=mark)
    time.sleep(0.5)
    assert "Arrêt de l'enregistrement audio" not in log_text()[mark:]
    n = len(server.requests)
    time.sleep(0.5)
    assert len(server.requests) == n
    assert tray.running()
    tray.stop()
    server.stop()


h.main(main, timeout=200)
