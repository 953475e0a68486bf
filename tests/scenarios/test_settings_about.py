"""The about tab's update check under Wine, against a local manifest server: a newer version
with its changelog, the current one, and a server that never answers. While the check waits on
the silent server the window draws no frame; the wake after the worker's send draws the outcome.

The window is Parlora's own (the test host: the same window, its update check pointed at
PARLORA_TEST_MANIFEST_URL, a variable only that tool reads)."""

import pathlib
import time

import general_page as gp
import harness as h
import settings_window as sw

TOOL = sw.WINDOW_EXE


def open_about(data, manifest_url):
    folder = h.temp_dir("frames")
    items = gp.Items(folder / "items.json")
    log = folder / "frames.jsonl"
    prog = h.start(TOOL, "--dialog", "about", winenv={
        "LOCALAPPDATA": pathlib.Path(data), "PARLORA_FRAME_LOG": log, "PARLORA_FRAME_ITEMS": items.path,
        "PARLORA_TEST_MANIFEST_URL": manifest_url})
    hwnd = h.wait_window(title=sw.TITLE, pid=prog.wpid, timeout=20)
    win = sw.SettingsWindow(prog, log, hwnd)
    win.wait_frame(timeout=20, what="first frame")
    items.wait("Label", "MISES À JOUR")
    return win, items


def main():
    data = h.temp_dir("data")
    sw.write_config(data)
    answers = []

    def manifest(req):
        a = answers.pop(0) if answers else (500, "no answer queued")
        if a == "silent":
            time.sleep(30)  # longer than the check's 4 s
            raise h.DropConnection()
        return a

    srv = h.HttpServer(manifest)
    win, items = open_about(data, srv.url + "/version.json")

    h.step("before any check: the row only")
    assert items.wait("Button", "Vérifier maintenant")["enabled"]
    assert not [it for it in items.all("Label") if it["text"].startswith(("✓", "★", "⚠"))]

    h.step("a newer version, with its changelog")
    answers.append({"version": " 3.2.0 ", "changelog": "Corrections diverses %s ##x", "download_url": "https://x/"})
    gp.click(win, items, "Button", "Vérifier maintenant")
    items.wait("Label", "★ Nouvelle version disponible : v3.2.0 (actuelle : v3.1.0)")
    items.wait("Label", "Corrections diverses %s ##x")
    req = srv.requests[-1]
    assert req.method == "GET" and req.path == "/version.json" and "authorization" not in req.headers, req

    h.step("the current version: the newer-version lines go")
    answers.append({"version": "3.1.0", "changelog": "ignoré"})
    gp.click(win, items, "Button", "Vérifier maintenant")
    items.wait("Label", "✓ Parlora est à jour (version v3.1.0)")
    assert items.find("Label", "Corrections diverses %s ##x") is None
    assert items.find("Label", "ignoré") is None

    h.step("a silent server: no frame while the check waits, the outcome at the wake")
    answers.append("silent")
    n_before = win.wait_settled()
    gp.click(win, items, "Button", "Vérifier maintenant")
    busy = items.wait("Button", "Vérification...")
    assert not busy["enabled"], busy
    assert items.find("Label", "✓ Parlora est à jour (version v3.1.0)") is None
    srv.wait_requests(3)
    t_request = time.time() - (time.monotonic() - srv.requests[2].time)  # when it reached the server
    n_settled = win.wait_settled(quiet=1.0)
    frames_after_click = n_settled - n_before
    error = h.wait_until(
        lambda: next((it for it in items.all("Label") if it["text"].startswith("⚠ Impossible de vérifier : ")), None),
        timeout=15, what="the error line")
    frames = win.frames()
    waiting = [f for f in frames[n_settled:] if f["unix_ms"] / 1000 < t_request + 3.5]
    result_frame = frames[n_settled] if len(frames) > n_settled else None
    assert not waiting, f"{len(waiting)} frames while the check waited: {waiting[:3]}"
    assert result_frame is not None
    wait_s = result_frame["unix_ms"] / 1000 - t_request
    quiet_s = (result_frame["unix_ms"] - frames[n_settled - 1]["unix_ms"]) / 1000
    h.step(f"measured: {frames_after_click} frames for the click, then none for {quiet_s:.2f} s while the "
           f"check waited; the outcome frame came {wait_s:.2f} s after the request reached the server "
           f"(the check's timeout is 4 s), {len(frames) - n_settled} frame(s) in all after it")
    assert 3.5 <= wait_s < 30, wait_s  # the check's 4 s, and not hung
    assert "Impossible de joindre le serveur de mise à jour" in error["text"], error
    assert items.wait("Button", "Vérifier maintenant")["enabled"]

    win.close()
    srv.stop()


h.main(main, timeout=150)
