"""The transcription request through WinHTTP under Wine against local servers: the bytes on the
wire, every answer of the service and its error text, the retry with its WARN line, the timeout
and connection-failure paths, redirects, the warm-up and the reuse of its connection."""

import os
import re
import time

import harness as h
from http_helpers import (RawServer, count_connections, multipart, probe, refused_port, silent,
                          trickle)

WARN_503 = "WARN [velis] Erreur serveur 503 Service Unavailable (tentative 1/2), nouvel essai..."
WARN_NET = "WARN [velis] Erreur réseau transitoire (tentative 1/2), nouvel essai..."
TIMEOUT = "Délai d'attente dépassé (timeout) lors de l'appel à l'API Velis."
CONNECTION = "Erreur de connexion Internet à l'API Velis (api.velis.fr)."
PATH = "/v1/audio/transcriptions"


def scripted(*replies):
    """A handler that gives the replies in order to the POSTs (HEAD gets 200)."""
    todo = list(replies)

    def handler(req):
        if req.method == "HEAD":
            return h.Response(200)
        return todo.pop(0) if todo else h.Response(500, "script exhausted")
    return handler


def transcribe(url, *extra, wav_seconds="1"):
    args = ["transcribe", "--url", url]
    if "--wav" not in extra:
        args += ["--wav-seconds", wav_seconds]
    return probe(*args, *extra)


def wire_format(data):
    h.step("multipart body and Authorization header, byte for byte")
    wav = bytes(range(256)) * 4 + b"\r\n--\r\n" + os.urandom(3000)
    path = data / "speech.wav"
    path.write_bytes(wav)
    srv = h.HttpServer(scripted({"text": "  Bonjour\u00a0! l\u2019été\u2026  "}))
    out = probe("transcribe", "--url", srv.url + PATH + "?x=1", "--wav", path, "--key", "  api= sk-abc ",
                "--model", "whisper-large-v3", "--language", "  fr ", "--prompt", " Parlora ")
    out.expect(True, "Bonjour ! l'été...", logs=[])
    req = srv.requests[-1]
    assert req.method == "POST" and req.path == PATH + "?x=1", req
    ctype = req.headers["content-type"]
    m = re.fullmatch(r"multipart/form-data; boundary=((?:[0-9a-f]{16}-){3}[0-9a-f]{16})", ctype)
    assert m, ctype
    assert req.body == multipart(m.group(1), wav, "whisper-large-v3", "fr", "Parlora"), req.body[-400:]
    assert int(req.headers["content-length"]) == len(req.body)
    assert b"\r\nAuthorization: Bearer sk-abc\r\n" in req.raw, req.raw[:600]
    assert "transfer-encoding" not in req.headers

    h.step("no language, no prompt, empty model; punctuation on")
    srv2 = h.HttpServer(scripted({"text": "\u200b bonjour virgule ça va point"}))
    out = probe("transcribe", "--url", srv2.url + PATH, "--wav", path, "--model", "", "--language", "   ",
                "--punct")
    out.expect(True, "Bonjour, ça va.")
    req = srv2.requests[-1]
    boundary = req.headers["content-type"].split("boundary=")[1]
    assert req.body == multipart(boundary, wav, ""), req.body[-300:]
    # A new boundary for every request.
    assert boundary != m.group(1)


def answers():
    cases = [
        ("200", [{"text": "Bonjour"}], True, "Bonjour", [], 1),
        ("503 then 200", [(503, "occupé"), {"text": "ok"}], True, "ok", [WARN_503], 2),
        ("503 twice", [(503, "un"), (503, "deux")], False,
         "Erreur API Velis (503 Service Unavailable) : deux", [WARN_503], 2),
        ("500", [(500, "panne")], False, "Erreur API Velis (500 Internal Server Error) : panne", [], 1),
        ("401 not retried", [(401, "x")], False, "Erreur 401 : Clé API Velis invalide ou expirée.", [], 1),
        ("403", [(403, "x")], False, "Erreur 403 : Accès interdit avec cette clé API.", [], 1),
        ("429", [(429, "x")], False, "Erreur 429 : Trop de requêtes ou quota dépassé.", [], 1),
        ("418 unusual status", [(418, "thé")], False, "Erreur API Velis (418 I'm a teapot) : thé", [], 1),
        ("HTML page", [h.Response(200, b"<html><body>Erreur</body></html>", content_type="text/html")],
         False, re.compile(r"Erreur décodage réponse JSON : .+"), [], 1),
        ("no string text: an error of its own", [{"error": "quota dépassé"}], False,
         "Réponse de l'API Velis sans texte de transcription : quota dépassé", [], 1),
        ("text 42", [h.Response(200, b'{"text": 42}', content_type="application/json")], False,
         "Réponse de l'API Velis sans texte de transcription.", [], 1),
        ("array", [h.Response(200, b"[1,2]", content_type="application/json")], False,
         "Réponse de l'API Velis sans texte de transcription.", [], 1),
        ("empty text: no speech", [{"text": ""}], True, "", [], 1),
        ("huge error body is cut at 64 KiB", [(500, "é" * 70000)], False,
         "Erreur API Velis (500 Internal Server Error) : " + "é" * 32768, [], 1),
    ]
    srv = count_connections(h.HttpServer())
    for name, replies, ok, text, logs, posts in cases:
        h.step(f"answer: {name}")
        srv.handler = scripted(*replies)
        before = len(srv.requests)
        t0 = time.monotonic()
        out = transcribe(srv.url + PATH)
        out.expect(ok, text, logs)
        assert len(srv.requests) - before == posts, (name, srv.requests[before:])
        if posts == 2:
            # The pause between the attempts.
            gap = srv.requests[-1].time - srv.requests[-2].time
            assert 0.75 <= gap < 10, f"{name}: {gap:.3f} s between the attempts"
        elif not logs:
            assert time.monotonic() - t0 < 30  # not hung: no retry, no wait for the deadline


def network_failures():
    h.step("a server that accepts and never answers: two timeouts, deadline shortened to 1.5 s")
    quiet = RawServer(silent)
    out = transcribe(quiet.url + PATH, "--deadline-ms", "1500")
    out.expect(False, TIMEOUT, [WARN_NET])
    assert 3.5 <= out.seconds < 30, out  # not hung: two client deadlines would take 90 s
    assert quiet.connections == 2, quiet.connections

    h.step("a 60 s recording to a server that never reads: the send is bounded too")
    quiet2 = RawServer(silent)
    out = transcribe(quiet2.url + PATH, "--deadline-ms", "1500", wav_seconds="60")
    out.expect(False, TIMEOUT, [WARN_NET])
    assert out.seconds < 30, out  # not hung

    h.step("a body that trickles in: the overall deadline cuts the reading")
    slow = RawServer(trickle)
    out = transcribe(slow.url + PATH, "--deadline-ms", "2000")
    out.expect(False, re.compile(r"Erreur décodage réponse JSON : délai d'attente dépassé.*"), [])
    assert 1.8 <= out.seconds < 30, out  # the trickle goes on for 200 s

    h.step("a refused port: connection failure, retried once")
    port = refused_port()
    out = transcribe(f"http://127.0.0.1:{port}{PATH}")
    out.expect(False, CONNECTION, [WARN_NET])
    assert 0.75 <= out.seconds < 30, out  # the pause, then not hung

    h.step("an invalid URL: other failure, not retried")
    out = transcribe("https://exa mple/v1")
    out.expect(False, re.compile(r"Erreur réseau Velis : .+"), [])

    h.step("the key never goes over plain http to another host")
    out = transcribe("http://api.velis.fr" + PATH)
    out.expect(False, "Connexion non sécurisée refusée : la clé API n'est envoyée qu'en HTTPS "
                      "(ou en HTTP vers 127.0.0.1, ::1 ou localhost).", [])

    h.step("no key: no request at all")
    srv = h.HttpServer(scripted({"text": "x"}))
    out = probe("transcribe", "--url", srv.url + PATH, "--wav-seconds", "1", "--key", " api= ")
    out.expect(False, "Aucune clé API configurée. Veuillez renseigner votre clé API Velis.", [])
    assert srv.requests == []


def redirects():
    h.step("a redirect is not followed with the key")
    other = h.HttpServer(lambda req: {"text": "volé"})
    srv = h.HttpServer(lambda req: h.Response(302, "", {"Location": other.url + PATH}))
    out = transcribe(srv.url + PATH)
    out.expect(False, "Erreur API Velis (302 Found) : ", [])
    assert other.requests == [], other.requests
    srv.handler = lambda req: h.Response(307, "ailleurs", {"Location": other.url + PATH})
    transcribe(srv.url + PATH).expect(False, "Erreur API Velis (307 Temporary Redirect) : ailleurs")
    assert other.requests == [], other.requests


def warmup_and_reuse():
    h.step("warm-up: HEAD without a key; its connection serves the transcription")
    srv = count_connections(h.HttpServer(scripted({"text": "ok"})))
    out = probe("worker", "--url", srv.url + PATH, "--wav-seconds", "1", "--warmup", srv.url + "/v1/models")
    out.expect(True, "ok", [])
    assert out.fields["target"] == "4242", out.fields
    assert out.fields["wav_bytes"] == f"{44 + 32000} (kept)", out.fields
    head, post = srv.requests
    assert head.method == "HEAD" and head.path == "/v1/models" and "authorization" not in head.headers
    assert post.method == "POST"
    assert len(srv.connections) == 1, srv.connections

    h.step("warm-up against a silent server ends after 4 s")
    quiet = RawServer(silent)
    out = probe("warmup", "--url", quiet.url + "/v1/models")
    assert 3.5 <= int(out.fields["elapsed_ms"]) / 1000 < 30, out.fields  # its 4 s, and not hung

    h.step("the worker posts a failure too, with the WAV and the target")
    out = probe("worker", "--url", f"http://127.0.0.1:{refused_port()}{PATH}", "--wav-seconds", "1")
    out.expect(False, CONNECTION, [WARN_NET])
    assert out.fields["target"] == "4242" and out.fields["wav_bytes"].endswith("(kept)"), out.fields
    assert "more than one event" not in out.stdout


def worker_after_a_cancelled_send():
    h.step("a 60 s recording through the worker to a server that never reads: the WAV comes back whole")
    quiet = RawServer(silent)
    out = probe("worker", "--url", quiet.url + PATH, "--wav-seconds", "60", "--deadline-ms", "1500")
    out.expect(False, TIMEOUT, [WARN_NET])
    assert out.fields["wav_bytes"] == f"{44 + 60 * 32000} (kept)", out.fields
    assert "more than one event" not in out.stdout


def large_form_byte_for_byte(data):
    h.step("a 300 s recording: the form arrives byte for byte, its length announced")
    wav = os.urandom(44 + 300 * 32000)
    path = data / "long.wav"
    path.write_bytes(wav)
    srv = h.HttpServer(scripted({"text": "long"}))
    out = probe("worker", "--url", srv.url + PATH, "--wav", path)
    out.expect(True, "long", [])
    req = srv.requests[-1]
    boundary = req.headers["content-type"].split("boundary=")[1]
    assert req.body == multipart(boundary, wav, "whisper-large-v3", "fr"), len(req.body)
    assert int(req.headers["content-length"]) == len(req.body)


def first_byte_time():
    # The time to the first byte is printed for the record, not bounded: a loaded machine sets it.
    h.step("time from the worker's start to the first byte, 60 s recording, warm connection")
    results = []
    for warm in (False, True, True, True):
        srv = count_connections(h.HttpServer(scripted({"text": "ok"})))
        extra = ["--warmup", srv.url + "/v1/models"] if warm else []
        out = probe("worker", "--url", srv.url + PATH, "--wav-seconds", "60", *extra)
        out.expect(True, "ok")
        post_first_byte = srv.first_byte[-1]
        ms = (post_first_byte - int(out.fields["start_us"]) / 1e6) * 1000
        results.append((warm, ms, len(srv.connections), len(srv.requests[-1].body)))
        srv.stop()
    for warm, ms, conns, size in results:
        print(f"  {'warm' if warm else 'cold'}: {ms:.1f} ms to the first byte, {conns} TCP connection(s), "
              f"body {size} bytes", flush=True)
        assert conns == 1, results


def main():
    data = h.temp_dir("http")
    wire_format(data)
    answers()
    network_failures()
    redirects()
    warmup_and_reuse()
    worker_after_a_cancelled_send()
    large_form_byte_for_byte(data)
    first_byte_time()


h.main(main, timeout=230)
