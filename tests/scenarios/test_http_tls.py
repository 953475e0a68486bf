"""https through WinHTTP (the system's TLS) under Wine: a local TLS server on "localhost" with a
self-signed certificate made now, trusted in CurrentUser\\Root of the prefix for the test and
removed afterwards; then the same server is refused once the certificate is gone."""

import re
import subprocess

import harness as h
from http_helpers import count_connections, multipart, probe

PATH = "/v1/audio/transcriptions"


def make_cert(folder):
    cert, key = folder / "cert.pem", folder / "key.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "2",
                    "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost",
                    "-addext", "extendedKeyUsage=serverAuth",
                    "-keyout", str(key), "-out", str(cert)],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    return cert, key


def handler(req):
    if req.method == "HEAD":
        return h.Response(200)
    if req.path == "/v1/models":
        return {"data": [{"id": "llama"}, {"id": "whisper-large-v3"}]}
    if req.path == "/version.json":
        return {"version": "3.1.0"}
    return {"text": "Bonjour en TLS"}


def main():
    folder = h.temp_dir("tls")
    cert, key = make_cert(folder)
    srv = count_connections(h.HttpServer(handler, tls=(str(cert), str(key))))
    assert srv.url.startswith("https://localhost:")
    trusted = False
    try:
        h.step("trust the test certificate in CurrentUser\\Root")
        probe("trust-cert", cert).expect(True, None)
        trusted = True

        h.step("warm-up and transcription over https: one TLS connection, bytes intact")
        wav = bytes(range(256)) * 40
        (folder / "speech.wav").write_bytes(wav)
        out = probe("worker", "--url", srv.url + PATH, "--wav", folder / "speech.wav",
                    "--warmup", srv.url + "/v1/models")
        out.expect(True, "Bonjour en TLS", [])
        head, post = srv.requests[-2:]
        assert head.method == "HEAD" and "authorization" not in head.headers
        boundary = post.headers["content-type"].split("boundary=")[1]
        assert post.body == multipart(boundary, wav, "whisper-large-v3", "fr")
        assert post.headers["authorization"] == "Bearer sk-test"
        assert len(srv.connections) == 1, srv.connections

        h.step("model list and manifest over https")
        out = probe("models", "--url", srv.url + PATH)
        out.expect(True, "2 models")
        assert out.models == ["whisper-large-v3", "llama"], out.models
        probe("update", "--url", srv.url + "/version.json").expect(True)
    finally:
        if trusted:
            h.step("remove the test certificate")
            probe("untrust-cert", cert).expect(True, None)

    h.step("without the certificate the server is refused (a new process, a new pool)")
    before = len(srv.requests)
    out = probe("transcribe", "--url", srv.url + PATH, "--wav-seconds", "1")
    out.expect(False, "Erreur de connexion Internet à l'API Velis (api.velis.fr).",
               ["WARN [velis] Erreur réseau transitoire (tentative 1/2), nouvel essai..."])
    out = probe("models", "--url", srv.url + PATH)
    out.expect(False, re.compile(r"Impossible de joindre l'API : .*(TLS|certificat).*"))
    assert len(srv.requests) == before, srv.requests[before:]


h.main(main, timeout=200)
