"""The general tab under Wine, against a running tray instance: a toggle click rewrites config.json
and the tray logs its reload; with a key, the opening and "Actualiser" fetch the model list from a
local server and the combo offers the new ids; the device combo lists the sound server's sources by
name; a chosen device is the one the tray records from; a model-list server that never answers does
not hold the window's end."""
# ctest: run alone (real-time audio)
import threading
import time

import harness as h
import settings_window as sw
import general_page as gp

RELOAD = r"Configuration rechargée !"
SILENT = r"Signal audio silencieux détecté\. Annulation\."
DEFAULT_MIC = "Virtual Source mic on Monitor of Null Output"  # the harness's "mic" source
SILENT_SOURCE = "Null Input"                                   # its "silence" source


def toggle():
    res = h.run(sw.EXE, "--toggle", timeout=30)
    assert res.rc == 0 and res.stdout == "Commande toggle transmise à l'instance active.\n", res


def model_gets(srv):
    return [r for r in srv.requests if r.method == "GET" and r.path.endswith("/models")]


def dictate(tray, speech, ends):
    """A dictation of `speech`, up to the log line `ends`; returns where its log starts."""
    mark = len(tray.text())
    toggle()
    tray.wait_log(r"Démarrage de l'enregistrement audio", after=mark)
    h.feed_mic(speech)
    time.sleep(0.3)  # the speech's end recorded
    toggle()
    tray.wait_log(ends, after=mark)
    return mark


def main():
    h.kill_image("Parlora.exe")
    data = h.temp_dir("data")
    tmp = h.temp_dir("audio")
    speech = h.speak("Bonjour, ceci est une dictée pour choisir le microphone.", tmp / "speech.wav")

    model_ids = ["llama-3-70b", "whisper-large-v3", "gpt-4o-audio-preview"]
    transcriptions = []

    def service(req):
        if req.path.endswith("/models"):
            if req.method != "GET":  # the tray's warm-up request
                return (200, b"")
            assert req.headers.get("authorization") == "Bearer sk-general", req.headers
            return {"data": [{"id": i} for i in model_ids]}
        transcriptions.append(req)
        return {"text": "Bonjour."}

    srv = h.HttpServer(service)
    sw.write_config(data, api_key="sk-general", api_url=srv.url + "/v1/audio/transcriptions",
                    sound_feedback=True, restore_clipboard=False)
    tray = gp.Tray(data)
    win, items = gp.open_general(data)

    h.step("with a key the opening fetched the model list")
    items.wait("Label", "3 modèles chargés depuis l'API Velis")
    assert len(model_gets(srv)) == 1, [(r.method, r.path) for r in srv.requests]

    h.step("a toggle click rewrites config.json and the tray reloads")
    mark = len(tray.text())
    gp.click(win, items, "Checkbox", "toggle_sound_feedback")
    h.wait_until(lambda: gp.read_config(data)["sound_feedback"] is False, what="sound_feedback off in config.json")
    assert gp.read_config(data)["restore_clipboard"] is False
    tray.wait_log(RELOAD, after=mark)
    h.step("tray reloaded: " + tray.text()[mark:].strip().splitlines()[-1])

    h.step("'Actualiser' fetches the list again and the combo offers the new id")
    model_ids.append("whisper-turbo-fr")
    gp.click(win, items, "Button", "Actualiser", n=1)  # the model row's; the device row's comes first
    items.wait("Label", "4 modèles chargés depuis l'API Velis")
    assert len(model_gets(srv)) == 2, [(r.method, r.path) for r in srv.requests]
    mark = len(tray.text())
    gp.choose(win, items, "whisper-large-v3", "whisper-turbo-fr  (Recommandé)")
    h.wait_until(lambda: gp.read_config(data)["model"] == "whisper-turbo-fr", what="the model saved")
    tray.wait_log(RELOAD, after=mark)
    # The popup closes with the choice; the dump of the click's own frame still lists its entries.
    h.wait_until(lambda: not items.all("Selectable"), timeout=20, what="the popup closed with the choice")

    h.step("the device combo lists the sound server's sources")
    gp.click(win, items, "Combo", "Par défaut du système")
    gp.settled(win, items, "Selectable", "Par défaut du système (Recommandé)")
    shown = [it["text"] for it in items.all("Selectable")]
    sources = gp.pulse_sources()
    h.step(f"entries {shown}; sources {sources}")
    assert shown[0] == "Par défaut du système (Recommandé)", shown
    for name in sources:
        assert name in shown, (name, shown)

    h.step("a chosen device is the one the tray records from")
    mark = len(tray.text())
    gp.choose(win, items, "Par défaut du système", SILENT_SOURCE)
    h.wait_until(lambda: gp.read_config(data)["audio_device"] == SILENT_SOURCE, what="the device saved")
    tray.wait_log(RELOAD, after=mark)
    dictate(tray, speech, SILENT)  # the speech went to "mic", not to it
    assert not transcriptions, transcriptions  # a silent recording ends with that line, unsent
    mark = len(tray.text())
    gp.choose(win, items, SILENT_SOURCE, DEFAULT_MIC)
    h.wait_until(lambda: gp.read_config(data)["audio_device"] == DEFAULT_MIC, what="the device saved")
    tray.wait_log(RELOAD, after=mark)
    mark = dictate(tray, speech, r"Arrêt de l'enregistrement audio")
    h.wait_until(lambda: transcriptions, timeout=20, what="a transcription request")
    log = tray.text()[mark:]
    assert "silencieux" not in log, log  # the silence check comes before the request

    h.step("a model-list server that never answers does not hold the window's end")
    hold = threading.Event()

    def silent(req):
        hold.wait(60)  # never answers while the window closes
        return {"data": []}

    stuck = h.HttpServer(silent)
    win.close()
    sw.write_config(data, api_key="sk-general", api_url=stuck.url + "/v1/audio/transcriptions")
    win, items = gp.open_general(data)
    items.wait("Label", "Interrogation de l'API Velis (Norvane)...")
    stuck.wait_requests(1)
    t0 = time.monotonic()
    rc = win.close(timeout=10)
    took = time.monotonic() - t0
    h.step(f"closed with the fetch pending: exit {rc} after {took:.2f} s")
    assert rc == 0 and took < 10, (rc, took)  # not held by the fetch (close waits 10 s at most)
    hold.set()
    tray.program.stop()
    srv.stop()
    stuck.stop()


h.main(main, timeout=280)
