"""Shared pieces of the HTTP scenarios: running http_probe.exe and reading its outcome, raw
socket servers for the misbehaving cases, and connection counting on the harness's HttpServer."""

import re
import socket
import threading
import time

import harness as h


class Outcome:
    def __init__(self, res, seconds):
        self.rc, self.seconds = res.rc, seconds
        self.stdout, self.stderr = res.stdout, res.stderr
        self.logs, self.fields, self.models = [], {}, []
        self.ok, self.text = None, None
        for line in res.stdout.splitlines():
            if line.startswith("log: "):
                self.logs.append(line[5:])
            elif line.startswith("ok: "):
                self.ok, self.text = True, line[4:]
            elif line.startswith("error: "):
                self.ok, self.text = False, line[7:]
            elif line.startswith("model: "):
                self.models.append(line[7:])
            elif ": " in line:
                k, v = line.split(": ", 1)
                self.fields[k] = v

    def expect(self, ok, text=None, logs=None):
        where = f"\nstdout: {self.stdout}\nstderr: {self.stderr[-2000:]}"
        assert self.ok is ok, f"expected ok={ok}, got {self.ok} {self.text!r}{where}"
        if text is not None:
            if isinstance(text, re.Pattern):
                assert text.fullmatch(self.text), f"{self.text!r} does not match {text.pattern!r}{where}"
            else:
                assert self.text == text, f"expected {text!r}, got {self.text!r}{where}"
        if logs is not None:
            assert self.logs == logs, f"expected logs {logs!r}, got {self.logs!r}{where}"
        return self

    def __repr__(self):
        return f"<Outcome ok={self.ok} {self.text!r} logs={self.logs} {self.seconds:.2f}s>"


def probe(*args, timeout=90):
    t0 = time.monotonic()
    res = h.run(h.build_path("http_probe.exe"), *args, timeout=timeout)
    out = Outcome(res, time.monotonic() - t0)
    assert res.rc in (0, 1), f"http_probe {args} exited {res.rc}\n{res.stdout}\n{res.stderr}"
    return out


def count_connections(server):
    """Records every TCP connection the harness server accepts (client addresses), and for every
    request the wall-clock time its request line arrived (first byte, same clock as Wine's)."""
    server.connections, server.first_byte = [], []
    cls = server.server.RequestHandlerClass
    setup, parse_request = cls.setup, cls.parse_request

    def counted_setup(self):
        server.connections.append(self.client_address)
        setup(self)

    def timed_parse_request(self):
        server.first_byte.append(time.time())
        return parse_request(self)

    cls.setup, cls.parse_request = counted_setup, timed_parse_request
    return server


class RawServer:
    """A listening socket on 127.0.0.1 whose connections are handed to `serve(conn)` on threads.
    Counts connections; stop() closes everything."""

    def __init__(self, serve):
        self.serve, self.connections, self._socks = serve, 0, []
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.url = f"http://127.0.0.1:{self.port}"
        self._stop = threading.Event()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while not self._stop.is_set():
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.connections += 1
            self._socks.append(conn)
            threading.Thread(target=self._run, args=(conn,), daemon=True).start()

    def _run(self, conn):
        try:
            self.serve(conn, self._stop)
        except OSError:
            pass

    def stop(self):
        self._stop.set()
        for s in [self.sock] + self._socks:
            try:
                s.close()
            except OSError:
                pass


def silent(conn, stop):
    """Accepts, never reads, never answers."""
    stop.wait(120)


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return data
        data += chunk
    return data


def trickle(conn, stop):
    """Reads the request head, answers 200 with a 1000-byte body announced, then sends one byte
    every 200 ms: every read succeeds well within any per-read timeout."""
    read_head(conn)
    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n")
    for _ in range(1000):
        if stop.wait(0.2):
            return
        conn.sendall(b" ")


def refused_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def multipart(boundary, wav, model, language=None, prompt=None):
    """The body the program must send, built independently from RFC 7578."""
    b = boundary.encode()
    out = (b"--" + b + b'\r\nContent-Disposition: form-data; name="file"; filename="speech.wav"\r\n'
           b"Content-Type: audio/wav\r\n\r\n" + wav + b"\r\n")
    for name, value in (("model", model), ("language", language), ("prompt", prompt)):
        if value is not None:
            out += (b"--" + b + b'\r\nContent-Disposition: form-data; name="' + name.encode() +
                    b'"\r\n\r\n' + value.encode() + b"\r\n")
    return out + b"--" + b + b"--\r\n"
