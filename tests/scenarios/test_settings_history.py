"""The history tab under Wine beside a running tray instance: "Copier" puts the entry's text on
the clipboard (read back); a dictation the tray instance adds while the window shows its older
list survives a "Supprimer", which removes exactly the entry the user chose; "Effacer tout
l'historique" deletes the file."""

import json
import pathlib
import time

import general_page as gp
import harness as h
import settings_window as sw

EXE = h.build_path("Parlora.exe")

ENTRIES = [
    {"timestamp": "03/03 à 09:00", "text": "Premier texte"},
    {"timestamp": "02/03 à 14:05", "text": "Réunion « équipe » — à 14 h, 100 % prête"},
    {"timestamp": "01/03 à 08:30", "text": "Dernier texte"},
]


def read_history(data):
    path = pathlib.Path(data) / "parlora" / "history.json"
    try:
        return json.loads(path.read_text(encoding="utf-8"))
    except (OSError, ValueError):
        return None


def toggle():
    res = h.run(EXE, "--toggle", timeout=30)
    assert res.rc == 0 and res.stdout == "Commande toggle transmise à l'instance active.\n", res


def main():
    data = h.temp_dir("data")
    added = "Nouvelle dictée pendant la fenêtre"

    def service(req):
        if req.method != "POST":  # the start-up warm-up
            return (404, "")
        return {"text": added}

    speech = h.HttpServer(service)
    sw.write_config(data, api_key="sk-histoire", api_url=speech.url + "/v1/audio/transcriptions",
                    restore_clipboard=False)
    (pathlib.Path(data) / "parlora" / "history.json").write_text(json.dumps(ENTRIES, ensure_ascii=False),
                                                                 encoding="utf-8")
    wav = h.speak("bonjour tout le monde", h.temp_dir("speech") / "speech.wav")
    tray = gp.Tray(data)
    tray.wait_log(r"Écouteur global initialisé")

    folder = h.temp_dir("frames")
    items = gp.Items(folder / "items.json")
    win = sw.open_window("--dialog", "history", data=data, log=folder / "frames.jsonl",
                         winenv={"PARLORA_FRAME_ITEMS": items.path})
    for e in ENTRIES:
        items.wait("Label", e["text"])
        items.wait("Label", "• " + e["timestamp"])

    h.step("Copier puts the entry on the clipboard")
    h.clipboard_set("avant")
    n = win.count()
    gp.click(win, items, "Button", "Copier", n=1)
    win.wait_frame(lambda f: f["status"] == "Texte de la dictée copié dans le presse-papier !", after=n)
    h.wait_until(lambda: h.clipboard_get() == ENTRIES[1]["text"], timeout=20,
                 what=f"the clipboard holds the entry (it holds {h.clipboard_get()!r})")

    h.step("the tray instance adds a dictation while the window shows its list")
    mark = len(tray.text())
    toggle()
    tray.wait_log(r"Démarrage de l'enregistrement audio", after=mark)
    h.feed_mic(wav)
    time.sleep(0.6)
    toggle()
    h.wait_until(lambda: (read_history(data) or [{}])[0].get("text") == added, timeout=30,
                 what="the new dictation first in history.json")
    assert read_history(data)[1:] == ENTRIES
    assert items.find("Label", added) is None  # the window's list is the one it loaded

    h.step("Supprimer removes the chosen entry, not the one now at its position in the file")
    n = win.count()
    gp.click(win, items, "Button", "Supprimer", n=1)
    win.wait_frame(lambda f: f["status"] == "Entrée supprimée de l'historique.", after=n)
    now = read_history(data)
    assert [e["text"] for e in now] == [added, ENTRIES[0]["text"], ENTRIES[2]["text"]], now
    assert now[1:] == [ENTRIES[0], ENTRIES[2]]
    items.wait("Label", added)  # the window now shows the file's list
    h.wait_until(lambda: items.find("Label", ENTRIES[1]["text"]) is None, what="the removed entry gone")

    h.step("Effacer tout l'historique stores an empty list and empties the window's")
    n = win.count()
    gp.click(win, items, "Button", "Effacer tout l'historique", scroll=False)
    win.wait_frame(lambda f: f["status"] == "Historique effacé !", after=n)
    h.wait_until(lambda: read_history(data) == [], what="history.json an empty list")
    # The click's own frame still drew the button (before its click emptied the list).
    h.wait_until(lambda: items.find("Button", "Effacer tout l'historique") is None, what="no clear-all button")
    items.wait("Label", "Aucune dictée enregistrée")
    assert items.find("TextField", "history_filter") is None

    win.close()
    tray.program.stop()
    speech.stop()


h.main(main, timeout=200)
