"""Parlora.exe's command-line modes against a running (or missing) tray instance under Wine:
the single-instance probe, the printed lines, exit status 0, the settings window found by its
title, "--toggle" becoming the tray instance."""

import json
import pathlib
import re
import time

import harness as h
import settings_window as sw
from tray_data import DATA, LOG, files_kept, log_text, wait_log

EXE = h.build_path("Parlora.exe")
TITLE = "Parlora — Paramètres"
LINE_ALREADY = "Parlora est déjà en cours d'exécution dans la barre des tâches.\n"
LINE_TOGGLE = "Commande toggle transmise à l'instance active.\n"
LINE_FOCUSED = "Une fenêtre de paramètres est déjà ouverte, elle a été remise au premier plan.\n"
LINE_SETTINGS = "Commande settings transmise à l'instance active.\n"


def write_config(**fields):
    DATA.mkdir(parents=True, exist_ok=True)
    # No reachable service: a dictation that gets this far fails at once instead of waiting.
    cfg = {"api_url": "http://127.0.0.1:9/v1/audio/transcriptions", "show_notifications": False,
           "sound_feedback": False, "floating_indicator": False}
    cfg.update(fields)
    (DATA / "config.json").write_text(json.dumps(cfg), encoding="utf-8")


def no_parlora():
    h.kill_image("Parlora.exe")
    end = time.monotonic() + 10
    while any(img.lower() == "parlora.exe" for _, _, img in h.windows_processes()):
        if time.monotonic() > end:
            raise AssertionError("Parlora.exe still running")
        time.sleep(0.1)


def parlora_pids():
    return sorted(pid for pid, _, img in h.windows_processes() if img.lower() == "parlora.exe")


def start_tray(*args):
    mark = len(log_text())
    tray = h.start(EXE, *args)
    # The hotkey line comes after the pipe server and the dispatcher have started.
    wait_log(r"\[(INFO|ERROR)\] (Écouteur global initialisé|\[hotkey\])", after=mark)
    return tray


def run(*args):
    res = h.run(EXE, *args, timeout=30)
    assert res.rc == 0, f"{args}: exit status {res.rc}\nstdout: {res.stdout}\nstderr: {res.stderr}"
    return res.stdout


def locate_icon(timeout=10):
    """Centre of the green tray icon with its white microphone, in the taskbar's right end."""
    area = (800, 775, 1280, 800)
    end = time.monotonic() + timeout
    while True:
        shot = h.screenshot()
        box = shot.bbox((46, 204, 113), 30, area)
        if box and shot.count((255, 255, 255), 30, box) > 0:
            return (box[0] + box[2]) // 2, (box[1] + box[3]) // 2
        if time.monotonic() > end:
            raise AssertionError("no idle tray icon")
        time.sleep(0.25)


TAB_ARGUMENTS = {"key": "key", "apikey": "key", "hotkey": "hotkey", "shortcut": "hotkey", "history": "history",
                 "historique": "history", "about": "about"}


def tab_shown(hwnd):
    """The tab the settings window `hwnd` was started for: the tab argument on the command line of
    the one "Parlora.exe --dialog" process (Parlora.exe writes no frame log; that the window shows
    the tab it is given is the settings-window scenarios' to check)."""
    assert h.window_pid(hwnd) in parlora_pids()
    pid = h.wait_until(lambda: sw.unix_pid_of("parlora.exe", "--dialog"), what="the settings process")
    args = pathlib.Path(f"/proc/{pid}/cmdline").read_bytes().decode(errors="replace").split("\0")
    after = args[args.index("--dialog") + 1:]
    return TAB_ARGUMENTS.get(after[0] if after else "", "general")


def main():
    with files_kept("config.json", stop=no_parlora):
        scenario()


def scenario():
    no_parlora()
    LOG.unlink(missing_ok=True)
    write_config(api_key="sk-test")

    h.step("tray instance starts and answers the pipe")
    tray = start_tray()
    assert f"[INFO] Démarrage de Parlora v3.1.0" in log_text()
    assert run() == LINE_ALREADY
    assert run("--settings ") == LINE_ALREADY  # not exactly "--settings": tray mode
    assert tray.running()
    assert len(parlora_pids()) == 1

    # What the idle tray instance costs (memory, threads, CPU) is measured by bench/idle_cost.py.

    h.step("--toggle reaches the running instance")
    mark = len(log_text())
    assert run("--toggle") == LINE_TOGGLE
    wait_log(r"(Démarrage de l'enregistrement audio|Échec démarrage enregistrement audio)", after=mark)
    if "Démarrage de l'enregistrement audio" in log_text()[mark:]:
        time.sleep(0.6)  # past the dispatcher's 400 ms debounce
        assert run("--toggle") == LINE_TOGGLE
        wait_log(r"Arrêt de l'enregistrement audio", after=mark)

    h.step("--settings with a tray instance: sent, the instance opens the window")
    mark = len(log_text())
    assert run("--settings", "key") == LINE_SETTINGS
    hwnd = h.wait_window(title=TITLE, timeout=15)
    child = h.window_pid(hwnd)
    assert child != tray.wpid
    assert tab_shown(hwnd) == "general"  # the tab given with --settings is not forwarded
    assert child in parlora_pids()

    h.step("--settings and --dialog with the window open bring it to the front")
    assert run("--settings") == LINE_FOCUSED
    assert run("--dialog", "history") == LINE_FOCUSED
    mark2 = len(log_text())
    h.step("closing the window makes the instance reload")
    h.post(hwnd, 0x0010)  # WM_CLOSE
    h.wait_window_gone(title=TITLE, timeout=15)
    wait_log(r"\[INFO\] Configuration rechargée ! Raccourci actif : <ctrl>\+<alt>\+<space> \(mode: toggle\)",
             after=mark2)
    assert tray.running()

    h.step("Quitter ends the tray instance with status 0")
    x, y = locate_icon()
    h.click(x, y, button=3)
    menu = h.wait_window(cls="#32768", visible=True, timeout=10)
    left, top, right, bottom = h.window_rect(menu)
    h.click(left + 40, bottom - 8)  # the last item
    assert tray.wait(15) == 0
    assert "[INFO] Arrêt de Parlora." in log_text()
    end = time.monotonic() + 20
    while True:  # the shell drops the icon of a window that is gone
        try:
            locate_icon(timeout=0)
        except AssertionError:
            break
        assert time.monotonic() < end, "the tray icon outlived the tray instance"
        time.sleep(0.5)
    no_parlora()

    h.step("two plain starts at once: one tray instance")
    a = h.start(EXE)
    b = h.start(EXE)
    end = time.monotonic() + 20
    while a.running() and b.running() and time.monotonic() < end:
        time.sleep(0.1)
    loser, winner = (a, b) if not a.running() else (b, a)
    assert winner.running() and not loser.running(), "both or neither stayed"
    assert loser.rc == 0
    assert loser.stdout in ("", LINE_ALREADY), loser.stdout
    time.sleep(1)
    assert len(parlora_pids()) == 1
    winner.stop()
    no_parlora()

    h.step("--dialog with no instance and no window runs the window here, nothing sent")
    dialog = h.start(EXE, "--dialog", "key")
    hwnd = h.wait_window(title=TITLE, timeout=15)
    assert h.window_pid(hwnd) == dialog.wpid
    assert tab_shown(hwnd) == "key"
    assert parlora_pids() == [dialog.wpid]  # no tray instance
    h.post(hwnd, 0x0010)
    assert dialog.wait(15) == 0
    assert dialog.stdout == ""

    h.step("--toggle with no instance becomes the tray instance and posts one Toggle")
    write_config(api_key="   ")  # blank: the Toggle asks for the key
    LOG.unlink(missing_ok=True)
    t = h.start(EXE, "--settings", "--toggle")
    hwnd = h.wait_window(title=TITLE, timeout=20)
    text = log_text()
    assert "[INFO] Démarrage de Parlora v3.1.0" in text
    assert t.running() and LINE_TOGGLE not in t.stdout  # its stdout carries only the log's console copy
    assert h.window_pid(hwnd) != t.wpid
    assert tab_shown(hwnd) == "key"  # "--dialog key" from the tray instance
    # The Toggle's request for the key tab and the start-up notice's one 400 ms later: the
    # second finds the first window (or its launch), so one settings child only.
    wait_log(r"\[INFO\] (Fenêtre de paramètres déjà active, remise au premier plan\.|"
             r"Processus paramètres déjà en cours de lancement\.)")
    assert len(parlora_pids()) == 2, h.windows_processes()
    assert not re.search(r"Démarrage de l'enregistrement audio", log_text())
    t.stop()

    h.step('a stored key "API=" is no key (its normal form is empty): the start-up asks for it')
    no_parlora()
    h.wait_window_gone(title=TITLE, timeout=15)
    write_config(api_key="  API=  ")
    tray = start_tray()
    hwnd = h.wait_window(title=TITLE, timeout=15)  # the start-up notice's request, 400 ms in
    assert h.window_pid(hwnd) != tray.wpid
    assert tab_shown(hwnd) == "key"
    tray.stop()


h.main(main, timeout=200)
