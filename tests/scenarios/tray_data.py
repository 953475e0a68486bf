"""Shared pieces of the scenarios that run the tray instance: its data folder under the Wine
prefix, its log and waiting for a line of it, and putting back the data files a scenario replaced.

    with td.files_kept("config.json", "history.json"):
        scenario()
"""

import contextlib
import os
import pathlib
import re
import struct
import time

import harness as h

DATA = pathlib.Path(os.environ.get("WINEPREFIX") or h.env()["WINEPREFIX"]) / \
    "drive_c/users/root/AppData/Local/parlora"
LOG = DATA / "parlora.log"


def log_text():
    try:
        return LOG.read_text(encoding="utf-8", errors="replace")
    except OSError:
        return ""


def wait_log(pattern, after=0, timeout=30):
    """The first match of `pattern` (multi-line) in the log text past offset `after`."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        m = re.search(pattern, log_text()[after:], re.M)
        if m:
            return m
        time.sleep(0.1)
    raise AssertionError(f"no log line /{pattern}/ in {timeout} s; log:\n{log_text()[after:]}")


def kill_tray():
    h.kill_image("Parlora.exe")


@contextlib.contextmanager
def files_kept(*names, stop=kill_tray):
    """Runs the body, then `stop` (every Parlora ended by default), then puts the data files
    `names` back as they were before (removed when there was none)."""
    saved = {n: (DATA / n).read_bytes() for n in names if (DATA / n).exists()}
    try:
        yield
    finally:
        stop()
        for n in names:
            if n in saved:
                (DATA / n).write_bytes(saved[n])
            else:
                (DATA / n).unlink(missing_ok=True)


def speech_service():
    """A local speech service: each POST gets the next answer queued on the list it comes with
    (500 when none is), anything else (the start-up warm-up) a 404. Gives (server, answers)."""
    answers = []

    def service(req):
        if req.method != "POST":
            return (404, "")
        return answers.pop(0) if answers else (500, "no answer queued")

    return h.HttpServer(service), answers


def wav_of(multipart_body):
    start = multipart_body.find(b"RIFF")
    assert start >= 0, "no WAV in the request"
    size = struct.unpack("<I", multipart_body[start + 4:start + 8])[0]
    return multipart_body[start:start + 8 + size]
