"""The model list and the update check through WinHTTP under Wine against local servers: their
requests, answers, errors, timeouts and the redirect rule (followed without a key only)."""

import re

import harness as h
from http_helpers import RawServer, probe, refused_port, silent

API = "/v1/audio/transcriptions"


def models():
    srv = h.HttpServer()

    def ask(handler, key="sk-test", url=None):
        srv.handler = handler
        return probe("models", "--url", url or srv.url + API, "--key", key)

    h.step("model list: request and order")
    body = {"object": "list", "data": [{"id": "b"}, {"id": "whisper-1"}, {"id": "A"}, {"object": "model"}, "s",
                                       {"id": 5}, {"id": "gpt-4o-audio-preview"}, {"id": "Whisper-Large-V3"}]}
    out = ask(lambda req: body, key=" api= sk-m ")
    out.expect(True, "5 models")
    assert out.models == ["Whisper-Large-V3", "gpt-4o-audio-preview", "whisper-1", "A", "b"], out.models
    req = srv.requests[-1]
    assert req.method == "GET" and req.path == "/v1/models", req
    assert b"\r\nAuthorization: Bearer sk-m\r\n" in req.raw, req.raw

    h.step("model list: answers of other shapes and errors")
    cases = [
        (lambda req: {"data": "x"}, True, "0 models"),
        (lambda req: h.Response(200, b"<html>", content_type="text/html"), False,
         re.compile(r"Erreur décodage JSON : .+")),
        (lambda req: (401, "non"), False, "Clé API invalide ou refusée (Erreur 401)."),
        (lambda req: (403, "interdit"), False, "Erreur API (403 Forbidden) : interdit"),
        (lambda req: h.Response(302, "", {"Location": srv.url + "/v1/models"}), False,
         "Erreur API (302 Found) : "),
    ]
    for handler, ok, text in cases:
        ask(handler).expect(ok, text)

    h.step("model list: no key, refused port, silent server (10 s)")
    n = len(srv.requests)
    ask(lambda req: {}, key="  ").expect(False, "Veuillez saisir une clé API.")
    assert len(srv.requests) == n
    ask(None, url=f"http://127.0.0.1:{refused_port()}{API}").expect(
        False, re.compile(r"Impossible de joindre l'API : .+"))
    quiet = RawServer(silent)
    out = ask(None, url=quiet.url + API)
    out.expect(False, re.compile(r"Impossible de joindre l'API : délai d'attente dépassé.*"))
    assert 9.5 <= out.seconds < 60, out  # its 10 s, and not hung


def updates():
    srv = h.HttpServer()

    def ask(handler, url=None):
        srv.handler = handler
        return probe("update", "--url", url or srv.url + "/version.json")

    h.step("update manifest: newer version")
    out = ask(lambda req: {"version": " 3.2.0 ", "changelog": " Corrections ", "download_url": "https://parlora.fr/dl"})
    out.expect(True)
    assert out.fields == {"current_version": "3.1.0", "version": "3.2.0", "changelog": "Corrections",
                          "download_url": "https://parlora.fr/dl", "is_newer": "true"}, out.fields
    req = srv.requests[-1]
    assert req.method == "GET" and req.path == "/version.json" and "authorization" not in req.headers

    h.step("update manifest: same version, array, missing members")
    out = ask(lambda req: {"version": "3.1.0"})
    assert out.fields["is_newer"] == "false" and out.fields["download_url"] == "https://parlora.fr/", out.fields
    out = ask(lambda req: ["3.9.0"])
    assert out.fields["is_newer"] == "false" and out.fields["version"] == "", out.fields

    h.step("update manifest: errors")
    ask(lambda req: (404, "absent")).expect(False, "Réponse serveur : HTTP 404 Not Found")
    ask(lambda req: h.Response(200, b"version=3.2", content_type="text/plain")).expect(
        False, re.compile(r"Format JSON invalide : .+"))
    ask(None, url=f"http://127.0.0.1:{refused_port()}/version.json").expect(
        False, re.compile(r"Impossible de joindre le serveur de mise à jour : .+"))
    quiet = RawServer(silent)
    out = ask(None, url=quiet.url + "/version.json")
    out.expect(False, re.compile(r"Impossible de joindre le serveur de mise à jour : délai d'attente dépassé.*"))
    assert 3.5 <= out.seconds < 30, out  # its 4 s, and not hung

    h.step("update manifest: a redirect is followed (no key on this request)")
    other = h.HttpServer(lambda req: {"version": "4.0"})
    out = ask(lambda req: h.Response(302, "", {"Location": other.url + "/v.json"}))
    out.expect(True)
    assert out.fields["version"] == "4.0" and len(other.requests) == 1, out.fields


def main():
    models()
    updates()


h.main(main, timeout=200)
