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


def make_expired_cert(folder):
    """A certificate for localhost whose validity ended yesterday (openssl cannot date one back)."""
    import datetime

    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import rsa
    from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

    key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "localhost")])
    now = datetime.datetime.now(datetime.timezone.utc)
    cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name).public_key(key.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=10)).not_valid_after(now - datetime.timedelta(days=1))
            .add_extension(x509.SubjectAlternativeName([x509.DNSName("localhost")]), critical=False)
            .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
            .sign(key, hashes.SHA256()))
    cert_path, key_path = folder / "expired.pem", folder / "expired-key.pem"
    cert_path.write_bytes(cert.public_bytes(serialization.Encoding.PEM))
    key_path.write_bytes(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.TraditionalOpenSSL,
                                           serialization.NoEncryption()))
    return cert_path, key_path


def refused_with(url, problem):
    """The model list (no retry) and the transcription against a refused certificate: the model
    list names the certificate's problem, the transcription fails as a connection failure. Wine's
    WinHTTP reports no certificate problems (every rejection is 12157), so there the generic TLS
    text stands in for the problem's own; the refusal itself is the same."""
    out = probe("models", "--url", url + PATH)
    told = "(" + re.escape(problem) + "|" + re.escape("échec de la connexion sécurisée (TLS)") + ")"
    out.expect(False, re.compile(r"Impossible de joindre l'API : " + told + r" \(code \d+\)"))
    probe("transcribe", "--url", url + PATH, "--wav-seconds", "1").expect(
        False, "Erreur de connexion Internet à l'API Velis (api.velis.fr).",
        ["WARN [velis] Erreur réseau transitoire (tentative 1/2), nouvel essai..."])


def wrong_name(srv):
    h.step("a trusted certificate for another name: the wrong name is told")
    before = len(srv.requests)
    refused_with(srv.url.replace("://localhost:", "://127.0.0.1:"), "le certificat ne correspond pas au nom du serveur")
    assert len(srv.requests) == before, srv.requests[before:]


def untrusted_root(srv):
    h.step("an untrusted self-signed certificate: the unknown authority is told")
    before = len(srv.requests)
    refused_with(srv.url, "certificat émis par une autorité non reconnue")
    assert len(srv.requests) == before, srv.requests[before:]


def expired(folder):
    h.step("a trusted certificate past its end date: the expiry is told")
    cert, key = make_expired_cert(folder)
    srv = h.HttpServer(handler, tls=(str(cert), str(key)))
    probe("trust-cert", cert).expect(True, None)
    try:
        refused_with(srv.url, "certificat expiré ou pas encore valide")
    finally:
        probe("untrust-cert", cert).expect(True, None)
    assert srv.requests == [], srv.requests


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

        wrong_name(srv)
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

    untrusted_root(srv)
    expired(folder)


h.main(main, timeout=200)
