"""The API-key tab under Wine against a local model-list server: a key that works, a rejected key
(401) and a server that is down each give their result box (text and colours on screen); a hidden
key draws as a mask: two keys of the same length look the same on screen. With a silent server the window draws no frame
while the test waits and shows the result as soon as it arrives (the worker's wake)."""

import time

import harness as h
import settings_items as si
import settings_window as sw

TEST_BUTTON = "Tester la connexion à l'API Velis"
RUNNING = "Test de connexion en cours..."
OK_TEXT = "✓ Connexion réussie ! Modèle Whisper (whisper-large-v3) actif (2 modèles disponibles au total)."
REFUSED_TEXT = "⚠ Clé API invalide ou refusée (Erreur 401)."
SLOW_SECONDS = 4.0


class Service:
    """/v1/models: "vls-bon" and "vls-lent" (after a silence) get two models, any other key 401."""

    def __init__(self):
        self.answered_at = []
        self.server = h.HttpServer(self.handle)

    def handle(self, req):
        auth = req.headers.get("authorization", "")
        if req.path != "/v1/models":
            return h.Response(404, "not found")
        if auth == "Bearer vls-lent":
            time.sleep(SLOW_SECONDS)
        if auth in ("Bearer vls-bon", "Bearer vls-lent"):
            self.answered_at.append(time.time())
            return h.Response.json({"data": [{"id": "whisper-large-v3"}, {"id": "llama-3"}]})
        return h.Response.json({"error": "invalid key"}, status=401)


def type_key(win, key):
    n = si.click(win, "api_key", kind="TextField")
    time.sleep(0.2)
    h.key("ctrl+a", "BackSpace")
    h.type_text(key)
    win.wait_frame(lambda f: f["dirty"], after=n, what="the key as an unsaved edit")


def field_pixels(win):
    """The key field's pixels on screen, inside its border, as rows."""
    l, t, r, b = (int(v) for v in si.find(win, "api_key", kind="TextField")["rect"])
    sl, st, sr, sb = win.client_region(l + 2, t + 2, r - 2, b - 2)
    shot = win.shot()
    return [[shot.pixel(x, y) for x in range(sl, sr)] for y in range(st, sb)]


def looks_the_same(a, b):
    """Equal but for the text cursor (a blink may fall between two shots): the columns that
    differ are at most a few."""
    if len(a) != len(b) or any(len(ra) != len(rb) for ra, rb in zip(a, b)):
        return False
    columns = {x for ra, rb in zip(a, b) for x, (pa, pb) in enumerate(zip(ra, rb)) if pa != pb}
    return len(columns) <= 3


def run_test(win, expect, fill):
    si.click(win, TEST_BUTTON)
    item = si.wait_item(win, expect, timeout=20)
    win.wait_settled()
    assert si.box_colour_on_screen(win, item, fill), f"no box of {fill:06x} around {expect!r}"
    return item


def main():
    h.kill_image("Parlora.exe")
    data = h.temp_dir("data")
    service = Service()
    sw.write_config(data, theme="dark", api_url=service.server.url + "/v1/audio/transcriptions")
    win = si.open_window("--dialog", "key", data=data)
    h.focus(win.hwnd)
    win.wait_settled()

    h.step("a hidden key draws as a mask: another key of its length looks the same")
    si.click(win, "api_key", kind="TextField")
    h.key("ctrl+a", "BackSpace")
    win.wait_settled()
    empty = field_pixels(win)
    type_key(win, "vls-bon")
    win.wait_settled()
    masked = field_pixels(win)
    assert not looks_the_same(masked, empty), "nothing drawn in the field for the key"
    type_key(win, "xqz-wkm")
    h.wait_until(lambda: looks_the_same(field_pixels(win), masked), timeout=10,
                 what="the other key drawn like the first (a key in clear differs)")

    h.step("a key that works: the success box, then the model list refresh")
    type_key(win, "vls-bon")
    before = len(service.server.requests)
    run_test(win, OK_TEXT, 0x1A3C24)
    h.wait_until(lambda: len(service.server.requests) >= before + 2, what="the model list request after the test")
    assert all(r.headers.get("authorization") == "Bearer vls-bon" for r in service.server.requests[before:])

    h.step("a rejected key: the error box")
    type_key(win, "vls-faux")
    run_test(win, REFUSED_TEXT, 0x461919)

    h.step("a silent server: no frame while the test waits, the box as soon as the answer comes")
    type_key(win, "vls-lent")
    answers = len(service.answered_at)
    si.click(win, TEST_BUTTON)
    running = si.wait_item(win, RUNNING)
    assert not running["enabled"], running
    settled = win.wait_settled(quiet=0.5)
    h.wait_until(lambda: len(service.answered_at) > answers, timeout=SLOW_SECONDS + 5, what="the slow answer")
    answer = service.answered_at[-1]
    f = win.wait_frame(after=settled, timeout=10, what="the frame after the answer")
    si.wait_item(win, OK_TEXT)
    waiting = [g for g in win.frames()[settled:] if g["unix_ms"] < answer * 1000.0]
    h.step(f"{len(waiting)} frames while waiting; result drawn {f['unix_ms'] - answer * 1000.0:.0f} ms "
           f"after the server answered")
    # Nothing of the window asks for frames while the test waits; a repaint that the display asks
    # for on its own (an expose on a loaded machine) gives one frame and its two settling frames.
    assert len(waiting) <= 3, waiting

    h.step("a server that is down: the error box with the connection failure")
    assert win.close() == 0
    sw.write_config(data, theme="dark", api_url="http://127.0.0.1:9/v1/audio/transcriptions")
    win = si.open_window("--dialog", "key", data=data)
    h.focus(win.hwnd)
    win.wait_settled()
    type_key(win, "vls-bon")
    si.click(win, TEST_BUTTON)
    text = h.wait_until(lambda: next((t for t in si.texts(win) if t.startswith("⚠ Impossible de joindre l'API")), None),
                        timeout=20, what="the connection failure")
    win.wait_settled()
    assert si.box_colour_on_screen(win, si.find(win, text), 0x461919)
    h.step(f"down: {text}")
    assert win.close() == 0
    service.server.stop()


h.main(main, timeout=180)
