"""The harness itself: Wine windows, keyboard, clipboard, screen, microphone, HTTP stand-in,
process clean-up and the watchdog, each checked against something it must observe."""

import os
import shutil
import socket
import ssl
import subprocess
import sys
import textwrap
import time
import urllib.error
import urllib.request

import harness as h


def check_notepad():
    h.step("notepad: start and find its window by class and Windows pid")
    app = h.start("notepad")
    hwnd = h.wait_window(cls="Notepad", pid=app.wpid, visible=True, timeout=15)
    assert app.wpid and h.window_pid(hwnd) == app.wpid
    listed = [w for w in h.windows() if w.hwnd == hwnd]
    assert listed and listed[0].visible and listed[0].cls == "Notepad", listed
    assert "Notepad" in h.window_text(hwnd)
    # Message-only windows are searched apart from top-level ones (Wine's clipboard manager).
    manager = h.find_window(cls="__wine_clipboard_manager", message=True)
    assert manager and h.find_window(cls="__wine_clipboard_manager") is None
    assert manager in [w.hwnd for w in h.windows(message=True)]
    assert manager not in [w.hwnd for w in h.windows(all=True)]

    h.step("notepad: typing and pasting into the edit control")
    h.focus(hwnd)
    assert h.foreground() == hwnd
    h.type_text("Bonjour ")
    h.paste_text("été « ça » — œ")
    want = "Bonjour été « ça » — œ"
    for _ in range(40):
        got = h.edit_text(hwnd)
        if got == want:
            break
        time.sleep(0.05)
    assert got == want, repr(got)
    assert h.edit_text(cls="Notepad") == want
    edits = [c for c in h.children(hwnd) if c.cls.lower() == "edit"]
    assert len(edits) == 1 and edits[0].text == want, h.children(hwnd)

    h.step("mouse: a right click in the edit control opens its context menu")
    el, et, er, eb = h.window_rect(edits[0].hwnd)
    assert h.find_window(cls="#32768", visible=True) is None
    h.click((el + er) // 2, (et + eb) // 2, button=3)
    menu = h.wait_window(cls="#32768", visible=True, timeout=20)
    ml, mt, _, _ = h.window_rect(menu)
    assert abs(ml - (el + er) // 2) < 40 and abs(mt - (et + eb) // 2) < 40, (ml, mt)
    h.key("Escape")
    h.wait_window_gone(cls="#32768", visible=True, timeout=20)

    h.step("screen: the notepad's white page is where its window is")
    left, top, right, bottom = h.window_rect(hwnd)
    assert right - left > 100 and bottom - top > 100
    shot_path = h.temp_dir("shot") / "screen.png"
    img = h.screenshot(shot_path)
    assert (img.width, img.height) == (1280, 800)
    assert os.path.getsize(shot_path) > 1000
    reread = h.Image.load(shot_path)
    assert reread.rgb == img.rgb
    white_inside = img.count((255, 255, 255), region=(left, top, right, bottom))
    assert white_inside > (right - left) * (bottom - top) // 2, white_inside
    box = img.bbox((255, 255, 255), region=(left, top, right, bottom))
    assert box and left <= box[0] and box[2] <= right, box
    assert img.find((255, 255, 255), region=(left, top, right, bottom)) is not None
    # With a tolerance, near-white text antialiasing still counts; never fewer than exact.
    assert img.count((250, 250, 250), tol=5, region=(left, top, right, bottom)) >= white_inside

    h.step("notepad: stop ends the Windows process")
    wpid = app.wpid
    app.stop()
    h.wait_window_gone(pid=wpid, timeout=10)
    assert wpid not in [p for p, _, _ in h.windows_processes()]


def check_utf8_title():
    h.step("notepad: a window title with accents and a dash is found by title")
    doc = h.temp_dir("doc") / "été — essai.txt"
    doc.write_bytes("\ufeffligne « un »\r\n".encode("utf-8"))
    app = h.start("notepad", h.win_path(doc))
    title = "été — essai.txt - Notepad"
    hwnd = h.wait_window(title=title, visible=True, timeout=15)
    assert h.find_window(contains="— essai") == hwnd
    assert h.window_text(hwnd) == title
    assert h.edit_text(title=title) == "ligne « un »\r\n"
    assert h.wait_until(lambda: h.window_pid(hwnd) == app.wpid, timeout=20)
    app.stop()
    h.wait_window_gone(title=title)


def check_clipboard():
    h.step("clipboard: round trip of non-ASCII text")
    for text in ["Élan « guillemets » — tiret ✓ 😀", "deux\r\nlignes", ""]:
        h.clipboard_set(text)
        got = h.clipboard_get()
        assert got == text, (text, got)
    before = h.clipboard_seq()
    h.clipboard_set("x")
    assert h.clipboard_seq() != before
    h.clipboard_clear()
    assert h.clipboard_get() is None


def check_programs():
    h.step("programs: Windows variables, exit codes, stdout relay, timeouts")
    data = h.temp_dir("data")
    res = h.run(h.build_path("winprobe.exe"), "env", "LOCALAPPDATA",
                winenv={"LOCALAPPDATA": h.win_path(data)})
    assert res.rc == 0 and res.stdout.strip() == h.win_path(data), res
    res = h.run(h.build_path("winprobe.exe"), "env", "USERNAME", winenv={"USERNAME": "Zoé"})
    assert res.stdout.strip() == "Zoé", res
    assert h.run("cmd", "/c", "exit 7").rc == 7
    # A pathlib.Path argument reaches the program as its Windows path.
    (data / "note.txt").write_text("contenu\n")
    res = h.run("cmd", "/c", "type", data / "note.txt")
    assert res.rc == 0 and res.stdout.strip() == "contenu", res
    # An argument with spaces and quotes arrives as one argument.
    res = h.run("cmd", "/c", "echo", 'a "b c"')
    assert res.stdout.strip() == '"a \\"b c\\""', res.stdout
    try:
        h.run("cmd", "/c", "ping -n 30 127.0.0.1 >nul", timeout=2)
    except TimeoutError:
        pass
    else:
        raise AssertionError("run() did not time out")
    assert "ping.exe" not in [i.lower() for _, _, i in h.windows_processes()]


def check_audio():
    h.step("audio: speech fed into the microphone is recorded faithfully")
    d = h.temp_dir("audio")
    speech = h.speak("Bonjour, ceci est un essai du micro. Virgule, point.", d / "speech.wav")
    rec = h.Recorder(d / "mic.wav", device="mic").start()
    time.sleep(0.2)
    h.feed_mic(speech)
    time.sleep(0.3)
    rec.stop()
    wav = h.read_wav(d / "mic.wav")
    assert wav.rate == 48000 and wav.channels == 2 and len(wav.samples) > 48000 * 2
    t0 = time.monotonic()
    corr, lag = h.similarity(speech, d / "mic.wav")
    h.step(f"audio: correlation {corr:.4f} at lag {lag * 1000:.1f} ms "
           f"({time.monotonic() - t0:.2f} s to compute)")
    assert corr > 0.98 and 0 < lag < 2.0, (corr, lag)
    # A request body (bytes) works like a file; a 16 kHz mono copy still matches.
    sixteen = d / "speech16.wav"
    h.spawn("sox", speech, "-r", "16000", sixteen).wait(30)
    corr16, lag16 = h.similarity(speech, sixteen.read_bytes())
    assert corr16 > 0.98 and abs(lag16) < 0.002, (corr16, lag16)
    # What a program plays is recorded from the output sink's monitor.
    with h.record(d / "out.wav"):
        time.sleep(0.2)
        h.spawn("paplay", "-d", "spk", speech).wait(30)
        time.sleep(0.3)
    corr_out, _ = h.similarity(speech, d / "out.wav")
    assert corr_out > 0.98, corr_out
    # The same speech against other speech must not look alike.
    other = h.speak("Quarante-deux kilomètres de routes enneigées.", d / "other.wav")
    corr_other, _ = h.similarity(speech, other)
    assert corr_other < 0.5, corr_other


def check_http():
    h.step("http: the stand-in server records raw requests and answers from the handler")

    def handler(req):
        if req.path == "/v1/models":
            return h.Response.json({"data": [{"id": "modèle"}]})
        if req.path == "/drop":
            raise h.DropConnection()
        return 418, "non"

    with h.HttpServer(handler) as srv:
        body = "champ=é".encode()
        r = urllib.request.Request(srv.url + "/v1/models", data=body, method="POST",
                                   headers={"Authorization": "Bearer k"})
        with urllib.request.urlopen(r, timeout=5) as resp:
            assert resp.status == 200 and "modèle" in resp.read().decode()
        try:
            urllib.request.urlopen(srv.url + "/x", timeout=5)
        except urllib.error.HTTPError as e:
            assert e.code == 418 and e.read() == "non".encode()
        try:
            urllib.request.urlopen(srv.url + "/drop", timeout=5)
            raise AssertionError("dropped connection answered")
        except (urllib.error.URLError, ConnectionError, http_client_errors()):
            pass
        reqs = srv.wait_requests(3)
        first = reqs[0]
        assert first.method == "POST" and first.body == body
        assert first.headers["authorization"] == "Bearer k"
        assert first.raw.startswith(b"POST /v1/models HTTP/1.1\r\n") and first.raw.endswith(body)


def check_https():
    h.step("https: the stand-in server with a self-signed certificate")
    if shutil.which("openssl") is None:
        h.step("https: no openssl here, skipped")
        return
    cert, key = h.make_tls_cert(h.temp_dir("tls"))
    with h.HttpServer(lambda req: {"chemin": req.path}, tls=(cert, key)) as srv:
        assert srv.url.startswith("https://localhost:")
        # A client that connects and never says hello must not hold up the others.
        idle = socket.create_connection(("127.0.0.1", srv.port))
        ctx = ssl.create_default_context(cafile=cert)
        with urllib.request.urlopen(srv.url + "/v1/models?x=%C3%A9", context=ctx,
                                    timeout=5) as resp:
            assert resp.status == 200
        try:
            urllib.request.urlopen(srv.url + "/", timeout=5)  # the system does not trust it
            raise AssertionError("an untrusted certificate was accepted")
        except urllib.error.URLError:
            pass
        idle.close()
        assert [r.path for r in srv.requests] == ["/v1/models?x=%C3%A9"]


def http_client_errors():
    import http.client
    return http.client.HTTPException


def check_cleanup_scope():
    h.step("clean-up: a scenario ends what its programs left behind, and nothing of others")
    mine = h.start("notepad")
    mine_hwnd = h.wait_window(cls="Notepad", pid=mine.wpid, visible=True, timeout=15)
    child = textwrap.dedent("""
        import harness as h
        # cmd starts notepad and ends at once: the notepad outlives the program we ran.
        h.run("cmd", "/c", "start", "", "notepad", check=True)
        hwnd = h.wait_until(lambda: [w.hwnd for w in h.windows()
                                     if w.cls == "Notepad" and w.pid != %d], timeout=15)
        print(hwnd[0], flush=True)
    """ % mine.wpid)
    cp = subprocess.run([sys.executable, "-c", child], env=dict(os.environ), timeout=60,
                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert cp.returncode == 0, cp.stderr
    left = int(cp.stdout.split()[-1])
    h.wait_until(lambda: left not in [w.hwnd for w in h.windows(all=True)], timeout=10,
                 what="the notepad left by the other scenario ends")
    assert mine.running() and h.window_pid(mine_hwnd) == mine.wpid
    mine.stop()


def check_watchdog():
    h.step("watchdog and SIGTERM: a hung scenario fails and its processes are ended")
    for how in ("deadline", "sigterm"):
        marker = h.temp_dir("dog") / "pids"
        child = textwrap.dedent(f"""
            import time, harness as h
            h.deadline(5 if {how!r} == "deadline" else 60)
            p = h.spawn("sleep", "300")
            app = h.start("notepad")
            h.wait_window(cls="Notepad", pid=app.wpid, timeout=15)
            open({str(marker)!r}, "w").write(f"{{p.pid}} {{app.wpid}}")
            # Hang inside a probe call: the clean-up must not wait for it.
            h.probe("wait", "--title", "never there", "--timeout", "60000", timeout=90)
        """)
        t0 = time.monotonic()
        proc = subprocess.Popen([sys.executable, "-c", child], env=dict(os.environ),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if how == "sigterm":
            h.wait_until(lambda: marker.exists() and marker.read_text(), timeout=30)
            proc.send_signal(15)
        _, err = proc.communicate(timeout=60)
        took = time.monotonic() - t0
        want_rc = 1 if how == "deadline" else 128 + 15
        assert proc.returncode == want_rc and took < 30, (how, proc.returncode, took, err[-800:])
        if how == "deadline":
            assert b"still running after 5 s" in err
        sleep_pid, notepad_wpid = (int(x) for x in marker.read_text().split())
        h.wait_until(lambda: not _alive(sleep_pid), timeout=20, what=f"{how}: sleep ended")
        h.wait_until(lambda: notepad_wpid not in [p for p, _, _ in h.windows_processes()],
                     timeout=10, what=f"{how}: notepad ended")


def _alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(") ")[1][0] != "Z"
    except OSError:
        return False


def main():
    t0 = time.monotonic()
    h.env()
    h.step(f"harness ready in {time.monotonic() - t0:.2f} s")
    check_clipboard()
    check_notepad()
    check_utf8_title()
    check_programs()
    check_audio()
    check_http()
    check_https()
    check_cleanup_scope()
    check_watchdog()
    h.step(f"selftest took {time.monotonic() - t0:.1f} s")


h.main(main, timeout=120)
