"""Whole-program test harness: drives Windows programs under Wine from Linux.

A scenario is tests/scenarios/test_<name>.py, run by ctest with PARLORA_HARNESS (the harness
folder holding env.sh), PARLORA_BUILD (build/win) and PARLORA_SOURCE set, and this folder on
PYTHONPATH. The harness (Xvfb, PulseAudio, Wine prefix with the virtual desktop "shell") is
started on first use when env.sh is missing, and is shared by every scenario of a run: a scenario
stops only what it started itself. A scenario looks like this:

    import harness as h

    def main():
        data = h.temp_dir("data")                  # a Linux folder, removed at the end
        app = h.start(h.build_path("Parlora.exe"), winenv={"LOCALAPPDATA": data})
        pad = h.start("notepad")
        hwnd = h.wait_window(cls="Notepad", pid=pad.wpid, visible=True)
        h.focus(hwnd)
        h.paste_text("été « ok » — fin")
        h.wait_until(lambda: h.edit_text(hwnd) == "été « ok » — fin", what="pasted text")
        h.step("pasted")                           # a timestamped log line

    h.main(main, timeout=120)  # watchdog; stop_all() ends what main started; exit status 0/1

By hand: PARLORA_BUILD=$PWD/build/<dir>-win PYTHONPATH=tests/harness python3 tests/scenarios/
test_x.py (the harness folder defaults to $PARLORA_BUILD/harness; stop it afterwards with
tests/harness/stop.sh). PARLORA_KEEP_TEMP=1 keeps the temp folders for a post-mortem.

API (all timeouts in seconds; every helper raises on failure unless it says otherwise):
  paths     build_path(*p), source_path(*p), win_path(linux_path), temp_dir(name) -> Path
  control   main(fn, timeout), deadline(seconds), stop_all(), step(text), env() -> dict,
            wait_until(predicate, timeout=10, what=None) -> the predicate's truthy value,
            HarnessError (an AssertionError)
  programs  start(program, *args, winenv=None, cwd=None, stdin=None, env=None) -> Program
            run(program, *args, timeout=30, ..., check=False) -> Result(rc, stdout, stderr)
            Program: .wpid .wait(timeout) .running() .stop() .stdout .stderr .rc .result()
            spawn(*argv, env_extra=None) -> Process (a Linux program, same methods but .wpid)
            probe(*args, timeout=30, check=False) -> Result  (winprobe.exe, `winprobe help`)
            windows_processes() -> [(pid, parent, image)], kill_image(name) -> count
  windows   find_window(cls=, title=, contains=, pid=, visible=False, message=False) -> hwnd|None
            wait_window(..., timeout=10) -> hwnd, wait_window_gone(..., timeout=10)
            windows(all=False, message=False) -> [Window(hwnd pid visible rect cls title)],
            children(hwnd) -> [Child(hwnd visible cls text)], window_text(hwnd),
            edit_text(hwnd=None, cls=, title=), window_rect(hwnd) -> (l, t, r, b),
            window_pid(hwnd), focus(hwnd), foreground() -> hwnd, post(hwnd, msg, wp, lp),
            send(hwnd, msg, wp, lp) -> int
  clipboard clipboard_get() -> str|None, clipboard_set(text), clipboard_clear(), clipboard_seq()
  input     xdotool(*args), key(*keys), key_down(keys), key_up(keys), type_text(ascii),
            paste_text(text) (clipboard + Ctrl+V), click(x, y, button=1), move(x, y),
            mouse_down(x, y, button), mouse_up(button)
  screen    screenshot(path=None) -> Image; Image.pixel(x, y), .find(rgb, tol, region),
            .count(rgb, tol, region), .bbox(rgb, tol, region), .save_png(path)
  audio     speak(text, path, voice="fr") (22050 Hz mono), feed_mic(wav, wait=True),
            Recorder(path, device="spk.monitor").start()/.stop() (device="mic" for the
            microphone), record(path, device) (context manager), read_wav(path) -> Wav(rate,
            channels, samples), load_mono(path_or_bytes, rate) -> array of floats,
            correlate(a, b) -> (corr, lag_samples),
            similarity(ref_wav, recorded_wav, rate=16000) -> (corr, lag_seconds): > 0.98 means
            the recording holds the reference faithfully
  http      HttpServer(handler, tls=None): .url .port .requests .wait_requests(n) .stop(), or
            `with HttpServer(...) as srv`. handler(Request) runs on the server's thread; it
            returns Response(status, body, headers) / Response.json(obj), (status, body),
            bytes, str, dict (JSON) or Raw(bytes, close=True); raises DropConnection to close
            without answering; may sleep to stall. Request: .method .path .headers (lower-case
            names) .body .raw (the bytes as received) .json()
            make_tls_cert(folder, host="localhost") -> (cert, key) for tls=

Notes: Windows processes of a scenario get Windows variables only through winenv (Wine resets
LOCALAPPDATA, APPDATA and USERNAME from Linux). pathlib.Path arguments and winenv values become
Windows paths (Z:\\...). Every process a scenario starts (Linux or Windows, and what those start)
carries the scenario's tag and is ended by stop_all(), by the watchdog and on SIGTERM. xdotool
cannot type non-ASCII text into Wine: use paste_text. Keyboard input goes to the foreground
window (focus() it first); a popup menu is best driven with the mouse. Exit codes reach Linux cut
to 8 bits.
"""

import array
import atexit
import cmath
import faulthandler
import http.server
import json as _json
import math
import operator
import os
import pathlib
import queue
import shutil
import signal
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib
from collections import namedtuple

__all__ = []  # import as a module: `import harness as h`

SOURCE = pathlib.Path(os.environ.get("PARLORA_SOURCE") or pathlib.Path(__file__).resolve().parents[2])
BUILD = pathlib.Path(os.environ.get("PARLORA_BUILD") or SOURCE / "build" / "win")
HARNESS = pathlib.Path(os.environ.get("PARLORA_HARNESS") or BUILD / "harness")

_T0 = time.monotonic()
_lock = threading.RLock()
_tracked = []          # Program and Linux helper processes this scenario started
_servers = []          # HttpServer instances
_temp_dirs = []
_env = None
_scratch = None
_stopping = False

# Wine's own processes: never ours to end, even when our program happened to start them.
_WINE_SYSTEM_IMAGES = {
    "explorer.exe", "services.exe", "winedevice.exe", "plugplay.exe", "svchost.exe",
    "rpcss.exe", "wineboot.exe", "start.exe",
}


class HarnessError(AssertionError):
    """A harness step failed (a window did not appear, a probe failed...)."""


def wait_until(predicate, timeout=10, interval=0.05, what=None):
    """Polls predicate() until it returns something truthy (returned); HarnessError on timeout."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= end:
            raise HarnessError(f"{what or getattr(predicate, '__name__', 'condition')}: "
                               f"not reached after {timeout} s")
        time.sleep(interval)


def step(text):
    """Logs a step of the scenario with the time since start."""
    print(f"[{time.monotonic() - _T0:7.2f}s] {text}", flush=True)


# --------------------------------------------------------------------------------------------
# Paths and environment

def build_path(*parts):
    return str(BUILD.joinpath(*parts))


def source_path(*parts):
    return str(SOURCE.joinpath(*parts))


def win_path(linux_path):
    """The Windows path of a Linux path through Wine's Z: drive."""
    p = os.path.abspath(str(linux_path))
    return "Z:" + p.replace("/", "\\")


def _start_harness():
    HARNESS.mkdir(parents=True, exist_ok=True)
    wine_run = BUILD / "harness" / "wine-run"
    if wine_run.exists() and BUILD / "harness" == HARNESS:
        cmd = [str(wine_run), "cmd", "/c", "exit"]
    else:
        # Same lock as wine-run, so two scenarios never start two harnesses in one folder.
        cmd = ["bash", "-c", 'exec 9>"$1/.lock"; flock 9; [ -f "$1/env.sh" ] || '
               '"$2" "$1" >"$1/start.log" 2>&1 9>&-', "_", str(HARNESS),
               str(SOURCE / "tests" / "harness" / "start.sh")]
    subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, start_new_session=True, timeout=180)
    if not (HARNESS / "env.sh").exists():
        log = HARNESS / "start.log"
        raise HarnessError("the harness did not start: " +
                           (log.read_text(errors="replace") if log.exists() else "no start.log"))


def env():
    """The environment for subprocesses: ours plus the harness's env.sh (DISPLAY, WINEPREFIX...)."""
    global _env
    with _lock:
        if _env is None:
            if not (HARNESS / "env.sh").exists():
                _start_harness()
            out = subprocess.run(["bash", "-c", 'set -a; . "$1"; env -0', "_",
                                  str(HARNESS / "env.sh")],
                                 check=True, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL).stdout
            e = {}
            for item in out.split(b"\0"):
                if b"=" in item:
                    k, v = item.split(b"=", 1)
                    e[k.decode()] = v.decode(errors="surrogateescape")
            e.pop("_", None)
            e["PARLORA_SCENARIO_TAG"] = _TAG
            _env = e
        return dict(_env)


def _scratch_dir():
    global _scratch
    env()  # a harness that starts now must not find our folder half made
    with _lock:
        if _scratch is None:
            base = HARNESS / "tmp"
            base.mkdir(parents=True, exist_ok=True)
            name = pathlib.Path(sys.argv[0]).stem or "scenario"
            _scratch = pathlib.Path(tempfile.mkdtemp(prefix=f"{name}-", dir=base))
            _temp_dirs.append(_scratch)
        return _scratch


def temp_dir(name="data"):
    """A fresh folder of this scenario (removed by stop_all unless PARLORA_KEEP_TEMP is set)."""
    p = pathlib.Path(tempfile.mkdtemp(prefix=f"{name}-", dir=_scratch_dir()))
    return p


# --------------------------------------------------------------------------------------------
# Processes

Result = namedtuple("Result", "rc stdout stderr")


class _Reader(threading.Thread):
    def __init__(self, stream):
        super().__init__(daemon=True)
        self.stream, self.data, self.lock = stream, bytearray(), threading.Lock()
        self.start()

    def run(self):
        try:
            for chunk in iter(lambda: self.stream.read1(65536), b""):
                with self.lock:
                    self.data += chunk
        except (OSError, ValueError):
            pass

    def bytes(self):
        with self.lock:
            return bytes(self.data)


# Every process a scenario starts carries this variable (Wine passes it on to the Windows
# processes they start): clean-up ends only processes that have it, so a recycled pid or
# process group number never leads to someone else's process.
_TAG = f"{os.getpid()}-{os.urandom(6).hex()}"
_TAG_ENTRY = f"PARLORA_SCENARIO_TAG={_TAG}".encode()


def _tagged_processes(pgid=None):
    """(pid, cmdline) of live processes carrying our tag, in process group pgid if given."""
    out = []
    for d in os.listdir("/proc"):
        if not d.isdigit() or int(d) == os.getpid():
            continue
        try:
            with open(f"/proc/{d}/stat", "rb") as f:
                stat = f.read()
            fields = stat[stat.rindex(b")") + 2:].split()
            if fields[0] == b"Z" or (pgid is not None and int(fields[2]) != pgid):
                continue
            with open(f"/proc/{d}/environ", "rb") as f:
                if _TAG_ENTRY not in f.read().split(b"\0"):
                    continue
            with open(f"/proc/{d}/cmdline", "rb") as f:
                cmdline = f.read().replace(b"\0", b" ").decode(errors="replace")
            out.append((int(d), cmdline))
        except (OSError, ValueError, IndexError):
            pass
    return out


def _is_wine_system(cmdline):
    first = cmdline.split(" ", 1)[0].replace("\\", "/").rsplit("/", 1)[-1].lower()
    return first in _WINE_SYSTEM_IMAGES or "wineserver" in first


def _kill_tagged(pgid=None):
    for pid, cmdline in _tagged_processes(pgid):
        if not _is_wine_system(cmdline):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


class Process:
    """A Linux process this scenario started, in a session of its own, output captured."""

    def __init__(self, argv, env=None, cwd=None, stdin=None, capture=True):
        self.argv = [str(a) for a in argv]
        self._input = stdin
        self.popen = subprocess.Popen(
            self.argv, env=env, cwd=cwd,
            stdin=subprocess.PIPE if stdin is not None else subprocess.DEVNULL,
            stdout=subprocess.PIPE if capture else subprocess.DEVNULL,
            stderr=subprocess.PIPE if capture else subprocess.DEVNULL,
            start_new_session=True)
        if stdin is not None:
            data = stdin.encode() if isinstance(stdin, str) else stdin
            threading.Thread(target=self._feed, args=(data,), daemon=True).start()
        self._out = _Reader(self.popen.stdout) if capture else None
        self._err = _Reader(self.popen.stderr) if capture else None
        with _lock:
            _tracked.append(self)

    def _feed(self, data):
        try:
            self.popen.stdin.write(data)
            self.popen.stdin.close()
        except OSError:
            pass

    @property
    def pid(self):
        return self.popen.pid

    @property
    def rc(self):
        return self.popen.poll()

    def running(self):
        return self.popen.poll() is None

    @property
    def stdout_bytes(self):
        return self._out.bytes() if self._out else b""

    @property
    def stderr_bytes(self):
        return self._err.bytes() if self._err else b""

    @property
    def stdout(self):
        return self.stdout_bytes.decode("utf-8", errors="replace")

    @property
    def stderr(self):
        return self.stderr_bytes.decode("utf-8", errors="replace")

    def wait(self, timeout=30):
        """Waits for the end; returns the exit status; raises TimeoutError (process left running)."""
        try:
            rc = self.popen.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise TimeoutError(f"{self.argv[0]} still running after {timeout} s") from None
        for r in (self._out, self._err):
            if r:
                r.join(timeout=2)
        return rc

    def result(self):
        return Result(self.popen.poll(), self.stdout, self.stderr)

    def signal(self, sig):
        if self.running():
            try:
                os.kill(self.popen.pid, sig)
            except ProcessLookupError:
                pass

    def _kill_group(self):
        # The whole group: Wine's children leave the Unix parent but keep the process group.
        _kill_tagged(self.popen.pid)

    def stop(self, timeout=5):
        """Ends the process and everything it started; returns the exit status."""
        if self.running():
            self.signal(signal.SIGTERM)
            try:
                self.popen.wait(timeout=min(timeout, 2))
            except subprocess.TimeoutExpired:
                pass
        self._kill_group()
        try:
            self.popen.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            pass
        with _lock:
            if self in _tracked:
                _tracked.remove(self)
        return self.popen.poll()


def spawn(*argv, env_extra=None, cwd=None, stdin=None, capture=True):
    """Starts a Linux program with the harness's environment; tracked by stop_all()."""
    e = env()
    if env_extra:
        e.update(env_extra)
    return Process(argv, env=e, cwd=cwd, stdin=stdin, capture=capture)


def _wine_arg(a):
    """A pathlib.Path (any os.PathLike) becomes its Windows path; a str is passed unchanged."""
    return win_path(a) if isinstance(a, os.PathLike) else str(a)


def _wine_program(p):
    if isinstance(p, os.PathLike) or (str(p).startswith("/") and os.path.exists(str(p))):
        return win_path(p)
    return str(p)


class Program(Process):
    """A Windows program under Wine, started through winprobe run-with-env so that its Windows
    process id is known and it can be given Windows environment variables."""

    def __init__(self, program, args, winenv=None, cwd=None, stdin=None, env_extra=None):
        self.program = str(program)
        self.image = self.program.replace("\\", "/").rsplit("/", 1)[-1]
        if not self.image.lower().endswith((".exe", ".com")):
            self.image += ".exe"
        fd, self._pid_file = tempfile.mkstemp(prefix="wpid-", dir=_scratch_dir())
        os.close(fd)
        os.unlink(self._pid_file)
        self._wpid = None
        argv = ["wine", _winprobe(), "run-with-env", "--pid-file", win_path(self._pid_file)]
        if cwd is not None:
            argv += ["--cwd", win_path(cwd) if str(cwd).startswith("/") else str(cwd)]
        for k, v in (winenv or {}).items():
            argv.append(f"{k}={_wine_arg(v)}")
        argv += ["--", _wine_program(program)] + [_wine_arg(a) for a in args]
        e = env()
        if env_extra:
            e.update(env_extra)
        super().__init__(argv, env=e, stdin=stdin)

    @property
    def wpid(self):
        """The Windows process id (waits up to 10 s for the start); None if it never started."""
        if self._wpid is None:
            end = time.monotonic() + 10
            while time.monotonic() < end:
                try:
                    with open(self._pid_file) as f:
                        text = f.read().strip()
                    if text:
                        self._wpid = int(text)
                        break
                except (OSError, ValueError):
                    pass
                if not self.running():
                    break
                time.sleep(0.02)
        return self._wpid

    def stop(self, timeout=5):
        """Ends the program (Windows side first, with its Windows children), then the Unix side."""
        if self.running() and self._wpid is None and os.path.exists(self._pid_file):
            self.wpid  # noqa: B018 - read it now
        if self.running() and self._wpid:
            try:
                procs = windows_processes()
                doomed = _descendants(procs, self._wpid)
                for pid in doomed:
                    probe("kill", "--pid", pid, timeout=10)
            except (HarnessError, TimeoutError, subprocess.SubprocessError):
                pass
            try:
                self.popen.wait(timeout=min(timeout, 3))
            except subprocess.TimeoutExpired:
                pass
        return super().stop(timeout)


def _descendants(procs, root):
    """Windows pids of root and its descendants (children first), Wine's own services left out."""
    kids = {}
    for pid, parent, image in procs:
        kids.setdefault(parent, []).append((pid, image))
    out, todo, seen = [], [root], set()
    while todo:
        p = todo.pop()
        if p in seen:
            continue
        seen.add(p)
        out.append(p)
        for c, image in kids.get(p, []):
            if image.lower() not in _WINE_SYSTEM_IMAGES:
                todo.append(c)
    return list(reversed(out))


def start(program, *args, winenv=None, cwd=None, stdin=None, env=None):
    """Starts a Windows program (a Linux path to an .exe, or a name Wine finds such as "notepad").
    Arguments given as pathlib.Path become Windows paths (Z:\\...); strings pass unchanged.
    winenv: Windows environment variables for it (LOCALAPPDATA, USERNAME...; None value unsets).
    env: extra Linux environment variables for the wine process. Tracked by stop_all()."""
    winenv = {k: ("" if v is None else v) for k, v in (winenv or {}).items()}
    for attempt in range(3):
        p = Program(program, args, winenv=winenv, cwd=cwd, stdin=stdin, env_extra=env)
        if p.wpid is not None or p.running() or attempt == 2:
            return p
        # The launcher ended before the program existed: the Windows process start itself failed,
        # as Wine's now and then does on a loaded machine. The program never ran: once more.
        step(f"start of {program} failed (exit {p.rc}: {p.stderr.strip()[-300:]!r}), once more")


def run(program, *args, timeout=30, winenv=None, cwd=None, stdin=None, env=None, check=False):
    """Runs a Windows program to its end; returns Result(rc, stdout, stderr)."""
    p = start(program, *args, winenv=winenv, cwd=cwd, stdin=stdin, env=env)
    try:
        rc = p.wait(timeout)
    except TimeoutError:
        p.stop()
        raise TimeoutError(f"{program} {' '.join(map(str, args))}: no end after {timeout} s\n"
                           f"stdout: {p.stdout}\nstderr: {p.stderr}") from None
    res = p.result()  # p stays tracked: stop_all() ends what it may have left running
    if check and rc != 0:
        raise HarnessError(f"{program} exited {rc}\nstdout: {res.stdout}\nstderr: {res.stderr}")
    return res


def _winprobe():
    p = BUILD / "winprobe.exe"
    if not p.exists():
        raise HarnessError(f"{p} is missing: build the winprobe target")
    return str(p)


class _ProbeServer:
    """One long-lived `winprobe serve` for the scenario: a command then costs milliseconds
    instead of a Wine process start."""

    def __init__(self):
        self.popen = subprocess.Popen(["wine", _winprobe(), "serve"], env=env(),
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL, start_new_session=True)
        self.replies = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        f = self.popen.stdout
        try:
            while True:
                head = f.readline()
                if not head:
                    break
                rc, n_out, n_err = (int(x) for x in head.split())
                self.replies.put((rc, _read_exact(f, n_out), _read_exact(f, n_err)))
        except (OSError, ValueError):
            pass
        self.replies.put(None)

    def call(self, args, timeout):
        msg = bytearray(b"%d\n" % len(args))
        for a in args:
            b = a.encode("utf-8", errors="surrogateescape")
            msg += b"%d\n" % len(b) + b
        self.popen.stdin.write(bytes(msg))
        self.popen.stdin.flush()
        reply = self.replies.get(timeout=timeout)
        if reply is None:
            raise BrokenPipeError("winprobe serve ended")
        return reply

    def close(self):
        try:
            self.popen.stdin.close()
            self.popen.wait(timeout=5)
        except (OSError, subprocess.TimeoutExpired):
            pass
        if self.popen.poll() is None:
            try:
                os.killpg(self.popen.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.popen.wait()


def _read_exact(f, n):
    data = f.read(n) if n else b""
    if len(data) != n:
        raise ValueError("short reply")
    return data


_probe_server = None
_probe_lock = threading.Lock()


def _stop_probe_server():
    global _probe_server
    with _probe_lock:
        if _probe_server is not None:
            _probe_server.close()
            _probe_server = None


def probe(*args, timeout=30, check=False):
    """Runs a winprobe.exe command (see `winprobe help`); Result(rc, stdout, stderr)."""
    global _probe_server
    args = [str(a) for a in args]
    reply = None
    with _probe_lock:
        for attempt in range(2):
            if _probe_server is None:
                _probe_server = _ProbeServer()
            try:
                reply = _probe_server.call(args, timeout)
                break
            except queue.Empty:
                _probe_server.close()
                _probe_server = None
                raise TimeoutError(f"winprobe {' '.join(args)}: no answer after {timeout} s") from None
            except (BrokenPipeError, OSError):
                # The server ended (a test may have killed every winprobe.exe): start another.
                _probe_server.close()
                _probe_server = None
                if attempt == 1:
                    raise HarnessError(f"winprobe {' '.join(args)}: the probe server ends") from None
    rc, out, err = reply
    res = Result(rc, out.decode("utf-8", errors="replace"), err.decode("utf-8", errors="replace"))
    if check and res.rc != 0:
        raise HarnessError(f"winprobe {' '.join(args)} exited {res.rc}: {res.stderr.strip()}")
    return res


def windows_processes():
    """[(pid, parent_pid, image)] of every Windows process in the prefix."""
    out = []
    for line in probe("ps", check=True).stdout.splitlines():
        parts = line.split("\t")
        if len(parts) == 3:
            out.append((int(parts[0]), int(parts[1]), parts[2]))
    return out


def kill_image(name):
    """TerminateProcess on every Windows process of this image name; returns how many."""
    res = probe("kill", "--image", name)
    return int(res.stdout.strip() or 0) if res.rc in (0, 1) else 0


# --------------------------------------------------------------------------------------------
# Windows

Window = namedtuple("Window", "hwnd pid visible rect cls title")
Child = namedtuple("Child", "hwnd visible cls text")


def _filter_args(cls, title, contains, pid, visible, message):
    a = []
    if cls is not None:
        a += ["--class", cls]
    if title is not None:
        a += ["--title", title]
    if contains is not None:
        a += ["--contains", contains]
    if pid is not None:
        a += ["--pid", pid]
    if visible:
        a.append("--visible")
    if message:
        a.append("--message")
    if len(a) == (visible + message):
        raise ValueError("give cls, title, contains or pid")
    return a


def find_window(cls=None, title=None, contains=None, pid=None, visible=False, message=False):
    """The first top-level (or message-only) window that matches, or None."""
    res = probe("find", *_filter_args(cls, title, contains, pid, visible, message))
    if res.rc == 0:
        return int(res.stdout.strip())
    if res.rc == 1:
        return None
    raise HarnessError(f"winprobe find: {res.stderr.strip()}")


def wait_window(cls=None, title=None, contains=None, pid=None, visible=False, message=False,
                timeout=10):
    """Waits for a matching window; returns its HWND; raises HarnessError after the timeout."""
    args = _filter_args(cls, title, contains, pid, visible, message)
    res = probe("wait", *args, "--timeout", int(timeout * 1000), timeout=timeout + 20)
    if res.rc == 0:
        return int(res.stdout.strip())
    listing = "\n".join(f"  {w}" for w in windows(all=True))
    raise HarnessError(f"no window {' '.join(map(str, args))} after {timeout} s; windows:\n{listing}")


def wait_window_gone(cls=None, title=None, contains=None, pid=None, visible=False, message=False,
                     timeout=10):
    args = _filter_args(cls, title, contains, pid, visible, message)
    res = probe("wait-gone", *args, "--timeout", int(timeout * 1000), timeout=timeout + 20)
    if res.rc != 0:
        raise HarnessError(f"window {' '.join(map(str, args))} still there after {timeout} s")


def windows(all=False, message=False):
    """Top-level windows (visible ones unless all=True), or every message-only window."""
    flags = (["--all"] if all else []) + (["--message"] if message else [])
    out = []
    for line in probe("windows", *flags, check=True).stdout.splitlines():
        p = line.split("\t", 8)
        if len(p) == 9:
            out.append(Window(int(p[0]), int(p[1]), p[2] == "1",
                              tuple(int(x) for x in p[3:7]), p[7], p[8]))
    return out


def children(hwnd):
    out = []
    for line in probe("children", hwnd, check=True).stdout.splitlines():
        p = line.split("\t", 3)
        if len(p) == 4:
            out.append(Child(int(p[0]), p[1] == "1", p[2], p[3]))
    return out


def window_text(hwnd):
    return probe("text", hwnd, check=True).stdout


def edit_text(hwnd=None, cls=None, title=None, timeout=5):
    """Text of the Edit/RichEdit child of a window (given by HWND, class or title)."""
    if hwnd is not None:
        res = probe("edittext", hwnd)
    else:
        res = probe("edittext", *_filter_args(cls, title, None, None, False, False),
                    "--timeout", int(timeout * 1000), timeout=timeout + 20)
    if res.rc != 0:
        raise HarnessError(f"edittext {hwnd or cls or title}: exit {res.rc} {res.stderr.strip()}")
    return res.stdout


def window_rect(hwnd):
    return tuple(int(x) for x in probe("rect", hwnd, check=True).stdout.split())


def window_pid(hwnd):
    return int(probe("pid", hwnd, check=True).stdout.strip())


def focus(hwnd):
    probe("focus", hwnd, check=True)


def foreground():
    return int(probe("foreground", check=True).stdout.strip())


def post(hwnd, msg, wparam=0, lparam=0):
    probe("post", hwnd, msg, wparam, lparam, check=True)


def send(hwnd, msg, wparam=0, lparam=0):
    return int(probe("send", hwnd, msg, wparam, lparam, check=True).stdout.strip())


# --------------------------------------------------------------------------------------------
# Clipboard

def clipboard_get():
    """CF_UNICODETEXT on the Windows clipboard, or None when there is none."""
    res = probe("clip-get")
    if res.rc == 0:
        return res.stdout
    if res.rc == 1:
        return None
    raise HarnessError(f"clip-get: {res.stderr.strip()}")


def clipboard_set(text):
    # Through a file: the text reaches Windows byte-exact whatever the locale of the command line.
    fd, path = tempfile.mkstemp(prefix="clip-", dir=_scratch_dir())
    with os.fdopen(fd, "wb") as f:
        f.write(text.encode("utf-8"))
    try:
        probe("clip-set", "--file", win_path(path), check=True)
    finally:
        os.unlink(path)


def clipboard_clear():
    probe("clip-clear", check=True)


def clipboard_seq():
    return int(probe("clip-seq", check=True).stdout.strip())


# --------------------------------------------------------------------------------------------
# Keyboard and mouse (xdotool on the harness's display)

def xdotool(*args, timeout=30):
    cp = subprocess.run(["xdotool"] + [str(a) for a in args], env=env(), stdin=subprocess.DEVNULL,
                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    if cp.returncode != 0:
        raise HarnessError(f"xdotool {' '.join(map(str, args))}: {cp.stderr.decode(errors='replace')}")
    return cp.stdout.decode(errors="replace")


def key(*keys, delay_ms=30):
    """Presses and releases each key chord in turn, e.g. key("ctrl+v"), key("Return")."""
    xdotool("key", "--delay", delay_ms, *keys)


def key_down(keys):
    xdotool("keydown", keys)


def key_up(keys):
    xdotool("keyup", keys)


def type_text(text, delay_ms=20):
    """Types ASCII text. xdotool loses non-ASCII characters under Wine: use paste_text for those."""
    if any(ord(c) > 126 for c in text):
        raise ValueError("type_text types ASCII only; use paste_text for other characters")
    xdotool("type", "--delay", delay_ms, "--", text)


def paste_text(text):
    """Puts text on the clipboard and presses Ctrl+V in the focused window."""
    clipboard_set(text)
    key("ctrl+v")


# No --sync: xdotool then waits for a motion event, which never comes when the pointer is
# already there. The X server handles the move and the click in order anyway.
def move(x, y):
    xdotool("mousemove", x, y)


def click(x, y, button=1, repeat=1):
    """Clicks at (x, y) of the display (the virtual desktop's coordinates: it sits at 0, 0)."""
    xdotool("mousemove", x, y, "click", "--repeat", repeat, button)


def mouse_down(x, y, button=1):
    xdotool("mousemove", x, y, "mousedown", button)


def mouse_up(button=1):
    xdotool("mouseup", button)


# --------------------------------------------------------------------------------------------
# Screen

class Image:
    """An RGB picture (8 bits a channel) read from PPM data."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, bytes(rgb)

    @classmethod
    def from_ppm(cls, data):
        tokens, pos = [], 0
        while len(tokens) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b"#":
                pos = data.index(b"\n", pos) + 1
                continue
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            tokens.append(data[pos:end])
            pos = end
        if tokens[0] != b"P6":
            raise ValueError("not a binary PPM")
        w, h, maxval = int(tokens[1]), int(tokens[2]), int(tokens[3])
        body = data[pos + 1:]
        if maxval > 255:
            body = body[0:w * h * 6:2]  # big-endian 16-bit: keep the high bytes
        return cls(w, h, body[:w * h * 3])

    @classmethod
    def load(cls, path):
        """Reads a PPM file directly, anything else through ImageMagick."""
        with open(path, "rb") as f:
            head = f.read(2)
        if head == b"P6":
            return cls.from_ppm(pathlib.Path(path).read_bytes())
        exe = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"
        data = subprocess.run([exe, str(path), "-depth", "8", "ppm:-"], check=True,
                              stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60).stdout
        return cls.from_ppm(data)

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def _region(self, region):
        l, t, r, b = region or (0, 0, self.width, self.height)
        return max(0, l), max(0, t), min(self.width, r), min(self.height, b)

    def _matches(self, rgb, tol, region):
        l, t, r, b = self._region(region)
        pat = bytes(rgb)
        data, w = self.rgb, self.width
        if tol == 0:
            for y in range(t, b):
                row0 = (y * w + l) * 3
                row1 = (y * w + r) * 3
                i = data.find(pat, row0, row1)
                while i >= 0:
                    if (i - row0) % 3 == 0:
                        yield (i // 3) % w, y
                        i = data.find(pat, i + 3, row1)
                    else:
                        i = data.find(pat, i + 1, row1)
            return
        r0, g0, b0 = rgb
        for y in range(t, b):
            base = y * w * 3
            for x in range(l, r):
                i = base + x * 3
                if (abs(data[i] - r0) <= tol and abs(data[i + 1] - g0) <= tol
                        and abs(data[i + 2] - b0) <= tol):
                    yield x, y

    def find(self, rgb, tol=0, region=None):
        """The first (x, y) in row order whose colour is within tol of rgb, or None.
        region: (left, top, right, bottom), right and bottom excluded."""
        for p in self._matches(rgb, tol, region):
            return p
        return None

    def count(self, rgb, tol=0, region=None):
        return sum(1 for _ in self._matches(rgb, tol, region))

    def bbox(self, rgb, tol=0, region=None):
        """(left, top, right, bottom) around every matching pixel (right/bottom excluded), or None."""
        xs, ys = [], []
        for x, y in self._matches(rgb, tol, region):
            xs.append(x)
            ys.append(y)
        if not xs:
            return None
        return min(xs), min(ys), max(xs) + 1, max(ys) + 1

    def save_png(self, path):
        raw = b"".join(b"\0" + self.rgb[y * self.width * 3:(y + 1) * self.width * 3]
                       for y in range(self.height))

        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body
                    + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
        png = (b"\x89PNG\r\n\x1a\n"
               + chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0))
               + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))
        pathlib.Path(path).write_bytes(png)


def screenshot(path=None):
    """The whole harness display as an Image; also saved as PNG (or PPM by extension) to path."""
    cp = subprocess.run(["import", "-window", "root", "-display", env()["DISPLAY"], "-depth", "8",
                         "ppm:-"], env=env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                        stderr=subprocess.PIPE, timeout=60)
    if cp.returncode != 0 or not cp.stdout:
        raise HarnessError(f"import failed: {cp.stderr.decode(errors='replace')}")
    img = Image.from_ppm(cp.stdout)
    if path is not None:
        if str(path).endswith(".ppm"):
            pathlib.Path(path).write_bytes(cp.stdout)
        else:
            img.save_png(path)
    return img


# --------------------------------------------------------------------------------------------
# Audio

def speak(text, path, voice="fr", speed=None):
    """French speech (espeak-ng, 22050 Hz mono 16-bit) into a WAV file; returns the path."""
    cmd = ["espeak-ng", "-v", voice, "-w", str(path)]
    if speed:
        cmd += ["-s", str(speed)]
    subprocess.run(cmd + ["--", text], check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)
    return str(path)


def feed_mic(wav, wait=True, timeout=60):
    """Plays a WAV file into the microphone ("micfeed" sink, heard on source "mic")."""
    p = spawn("paplay", "-d", "micfeed", str(wav))
    if wait:
        rc = p.wait(timeout)
        if rc != 0:
            raise HarnessError(f"paplay exited {rc}: {p.stderr}")
    return p


class Recorder:
    """Records a PulseAudio source to a WAV file (float32) until stop(). Default: what programs
    play ("spk.monitor"); device="mic" records the microphone."""

    def __init__(self, path, device="spk.monitor", rate=48000, channels=2):
        self.path, self.device, self.rate, self.channels = str(path), device, rate, channels
        self.proc = None

    def start(self):
        self.proc = spawn("parec", "-d", self.device, "--latency-msec=20", f"--rate={self.rate}",
                          f"--channels={self.channels}", "--format=float32le",
                          "--file-format=wav", self.path)
        # parec opens the stream asynchronously: wait until the file has its header.
        end = time.monotonic() + 5
        while time.monotonic() < end and self.proc.running():
            if os.path.exists(self.path) and os.path.getsize(self.path) > 0:
                break
            time.sleep(0.02)
        if not self.proc.running():
            raise HarnessError(f"parec ended at once: {self.proc.stderr}")
        return self

    def stop(self):
        if self.proc is not None:
            self.proc.signal(signal.SIGINT)
            try:
                self.proc.wait(10)
            except TimeoutError:
                pass
            self.proc.stop()
            self.proc = None
        return self.path

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


def record(path, device="spk.monitor", rate=48000, channels=2):
    """with h.record("out.wav"): ...  records while the block runs."""
    return Recorder(path, device, rate, channels)


Wav = namedtuple("Wav", "rate channels samples")  # samples: array('d') interleaved, -1..1


def read_wav(path):
    """Reads PCM 8/16/24/32-bit and float 32/64-bit WAV files (also WAVE_FORMAT_EXTENSIBLE)."""
    data = pathlib.Path(path).read_bytes()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(f"{path}: not a WAV file")
    pos, fmt, body = 12, None, None
    while pos + 8 <= len(data):
        kind, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        chunk = data[pos + 8:pos + 8 + size]
        if kind == b"fmt ":
            fmt = chunk
        elif kind == b"data":
            body = chunk
            break
        pos += 8 + size + (size & 1)
    if fmt is None or body is None:
        raise ValueError(f"{path}: no fmt or data chunk")
    tag, channels, rate = struct.unpack("<HHI", fmt[:8])
    bits = struct.unpack("<H", fmt[14:16])[0]
    if tag == 0xFFFE and len(fmt) >= 26:
        tag = struct.unpack("<H", fmt[24:26])[0]
    width = bits // 8
    usable = len(body) - len(body) % (width * channels)
    body = body[:usable]
    if tag == 3 and bits == 32:
        a = array.array("f", body)
    elif tag == 3 and bits == 64:
        a = array.array("d", body)
    elif tag == 1 and bits == 16:
        a = array.array("h", body)
        a = array.array("d", (s / 32768.0 for s in a))
    elif tag == 1 and bits == 8:
        a = array.array("d", ((b - 128) / 128.0 for b in body))
    elif tag == 1 and bits == 32:
        a = array.array("i", body)
        a = array.array("d", (s / 2147483648.0 for s in a))
    elif tag == 1 and bits == 24:
        a = array.array("d", (int.from_bytes(body[i:i + 3], "little", signed=True) / 8388608.0
                              for i in range(0, len(body), 3)))
    else:
        raise ValueError(f"{path}: unsupported WAV format {tag}/{bits}")
    if sys.byteorder != "little" and a.typecode in "fdhi":
        a.byteswap()
    return Wav(rate, channels, array.array("d", a))


def load_mono(wav, rate=16000):
    """A WAV file (path, or the file's bytes) mixed to mono at `rate`, as floats (sox's
    resampler, which filters properly)."""
    data = wav if isinstance(wav, (bytes, bytearray)) else None
    src = ["-t", "wav", "-"] if data is not None else [str(wav)]
    cp = subprocess.run(["sox", "-V1"] + src + ["-t", "raw", "-e", "floating-point", "-b", "32",
                        "-L", "-c", "1", "-r", str(rate), "-"], input=data,
                        stdin=None if data is not None else subprocess.DEVNULL,
                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    if cp.returncode != 0:
        raise HarnessError(f"sox: {cp.stderr.decode(errors='replace')}")
    raw = cp.stdout[:len(cp.stdout) // 4 * 4]
    a = array.array("f", raw)
    if sys.byteorder != "little":
        a.byteswap()
    return array.array("d", a)


def _fft(x, invert=False):
    """Iterative radix-2 FFT of a list of complex numbers whose length is a power of two."""
    n = len(x)
    a = list(x)
    j = 0
    for i in range(1, n):
        bit = n >> 1
        while j & bit:
            j ^= bit
            bit >>= 1
        j |= bit
        if i < j:
            a[i], a[j] = a[j], a[i]
    length = 2
    sign = 1 if invert else -1
    while length <= n:
        w_len = cmath.exp(sign * 2j * math.pi / length)
        half = length // 2
        ws = [1]
        for _ in range(half - 1):
            ws.append(ws[-1] * w_len)
        for start in range(0, n, length):
            for k in range(half):
                u = a[start + k]
                v = a[start + k + half] * ws[k]
                a[start + k] = u + v
                a[start + k + half] = u - v
        length <<= 1
    if invert:
        a = [v / n for v in a]
    return a


def _cumulative_energy(s):
    out, total = [0.0], 0.0
    for v in s:
        total += v * v
        out.append(total)
    return out


def correlate(a, b, coarse_rate_div=8):
    """Best normalised cross-correlation of two equally sampled signals: (corr, lag) where
    b[i + lag] lines up with a[i] (lag in samples, with a fraction), normalised over the overlap.
    The lag is searched by FFT on a decimated copy, then refined at full rate and between
    samples; a few seconds at 16 kHz take well under a second."""
    a = [float(v) for v in a]
    b = [float(v) for v in b]
    if not a or not b:
        return 0.0, 0
    k = max(1, int(coarse_rate_div))

    def decimate(s):
        return [sum(s[i:i + k]) / k for i in range(0, len(s) - k + 1, k)] or [0.0]
    da, db = decimate(a), decimate(b)
    n = 1
    while n < len(da) + len(db):
        n <<= 1
    fa = _fft([complex(v) for v in da] + [0j] * (n - len(da)))
    fb = _fft([complex(v) for v in db] + [0j] * (n - len(db)))
    xc = _fft([p.conjugate() * q for p, q in zip(fa, fb)], invert=True)
    # xc[m] = sum_i da[i] * db[i + m]; negative lags wrap around to the end.
    best, best_val = 0, -math.inf
    for m in range(n):
        lag = m if m < len(db) else m - n
        if -len(da) < lag < len(db) and xc[m].real > best_val:
            best_val, best = xc[m].real, lag
    ea, eb = _cumulative_energy(a), _cumulative_energy(b)
    mul = operator.mul

    def overlap(lag):  # a[i0:i1] lines up with b[i0 + lag:i1 + lag]
        return max(0, -lag), min(len(a), len(b) - lag)

    def dot_at(lag):
        i0, i1 = overlap(lag)
        return sum(map(mul, a[i0:i1], b[i0 + lag:i1 + lag])) if i1 > i0 else 0.0

    def energy_at(lag):
        i0, i1 = overlap(lag)
        return (ea[i1] - ea[i0]) * (eb[i1 + lag] - eb[i0 + lag]) if i1 > i0 else 0.0

    # Refine at full rate around the coarse peak.
    center = best * k
    span = 2 * k + 16
    dots = {lag: dot_at(lag) for lag in range(center - span, center + span + 1)}
    best_corr, best_lag = 0.0, center
    for lag in range(center - 2 * k, center + 2 * k + 1):
        e = energy_at(lag)
        if e > 0 and dots[lag] / math.sqrt(e) > best_corr:
            best_corr, best_lag = dots[lag] / math.sqrt(e), lag
    # The two signals rarely line up on a whole sample (a recording resampled from another rate
    # is shifted by a fraction): interpolate the correlation between samples (windowed sinc; the
    # correlation of two band-limited signals is band-limited too).
    radius = 16
    e = energy_at(best_lag)
    if e <= 0:
        return best_corr, float(best_lag)

    def at(t):
        total = 0.0
        for j in range(-radius, radius + 1):
            x = t - j
            if x == 0:
                w = 1.0
            else:
                px = math.pi * x
                w = math.sin(px) / px * (math.sin(px / (radius + 1)) / (px / (radius + 1)))
            total += dots.get(best_lag + j, 0.0) * w
        return total
    best_t, best_val = 0.0, dots[best_lag]
    for step in range(-100, 101):
        t = step / 100
        v = at(t)
        if v > best_val:
            best_t, best_val = t, v
    return min(1.0, best_val / math.sqrt(e)), best_lag + best_t


def similarity(reference_wav, recorded_wav, rate=16000):
    """(corr, lag_seconds) of a recording against the reference it should contain, both mixed to
    mono and resampled to `rate` (each a path or a WAV file's bytes, e.g. a request body).
    Scenarios expect corr > 0.98 for a faithful path."""
    corr, lag = correlate(load_mono(reference_wav, rate), load_mono(recorded_wav, rate))
    return corr, lag / rate


# --------------------------------------------------------------------------------------------
# Local HTTP server (transcription service stand-in and the like)

class Request:
    """One request as received: method, path, headers (dict, lower-case names), body, raw bytes."""

    def __init__(self, method, path, version, headers, body, raw, header_list):
        self.method, self.path, self.version = method, path, version
        self.headers, self.body, self.raw, self.header_list = headers, body, raw, header_list
        self.time = time.monotonic()

    def json(self):
        return _json.loads(self.body.decode("utf-8"))

    def __repr__(self):
        return f"<Request {self.method} {self.path} {len(self.body)} bytes>"


class Response:
    def __init__(self, status=200, body=b"", headers=None, content_type=None):
        if isinstance(body, str):
            body = body.encode("utf-8")
            content_type = content_type or "text/plain; charset=utf-8"
        self.status, self.body, self.headers = status, body, dict(headers or {})
        if content_type:
            self.headers.setdefault("Content-Type", content_type)

    @classmethod
    def json(cls, obj, status=200, headers=None):
        return cls(status, _json.dumps(obj, ensure_ascii=False).encode("utf-8"), headers,
                   "application/json")


class Raw:
    """Bytes written to the socket as they are (a broken or partial response), then closed."""

    def __init__(self, data, close=True):
        self.data, self.close = data, close


class DropConnection(Exception):
    """Raised by a handler: close the connection without any response."""


class _Tee:
    def __init__(self, f, sink):
        self.f, self.sink = f, sink

    def readline(self, *a):
        line = self.f.readline(*a)
        self.sink += line
        return line

    def read(self, *a):
        data = self.f.read(*a)
        self.sink += data
        return data

    def __getattr__(self, name):
        return getattr(self.f, name)


class HttpServer:
    """A threaded HTTP/1.1 server on 127.0.0.1 (ephemeral port). handler(Request) gives the reply
    (see the module's API list); the default answers 404. Every request is kept in .requests.
    tls=(certfile, keyfile) serves https (use the host name "localhost" in URLs then)."""

    def __init__(self, handler=None, tls=None, host="127.0.0.1"):
        self.handler = handler or (lambda req: Response(404, "not found"))
        self.requests = []
        self._cond = threading.Condition()
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"
            disable_nagle_algorithm = True

            def setup(self):
                # The TLS handshake runs here, on the connection's own thread: a client that
                # never completes it cannot block the accepting loop.
                if outer._tls is not None:
                    self.request = outer._tls.wrap_socket(self.request, server_side=True)
                super().setup()
                self._raw = bytearray()
                self.rfile = _Tee(self.rfile, self._raw)

            def log_message(self, *args):
                pass

            def handle_one_request(self):
                self._raw.clear()
                super().handle_one_request()

            def _serve(self):
                body = b""
                if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
                    while True:
                        size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                        if size == 0:
                            while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                                pass
                            break
                        body += self.rfile.read(size)
                        self.rfile.readline()
                else:
                    n = int(self.headers.get("Content-Length") or 0)
                    if n:
                        body = self.rfile.read(n)
                req = Request(self.command, self.path, self.request_version,
                              {k.lower(): v for k, v in self.headers.items()}, body,
                              bytes(self._raw), list(self.headers.items()))
                with outer._cond:
                    outer.requests.append(req)
                    outer._cond.notify_all()
                try:
                    reply = outer.handler(req)
                except DropConnection:
                    self.close_connection = True
                    self.connection.shutdown(socket.SHUT_RDWR)
                    return
                if isinstance(reply, Raw):
                    self.wfile.write(reply.data)
                    self.wfile.flush()
                    if reply.close:
                        self.close_connection = True
                    return
                if reply is None:
                    reply = Response(204)
                elif isinstance(reply, (bytes, str)):
                    reply = Response(200, reply)
                elif isinstance(reply, (dict, list)):
                    reply = Response.json(reply)
                elif isinstance(reply, tuple):
                    reply = Response(*reply) if len(reply) != 3 else Response(reply[0], reply[2],
                                                                             reply[1])
                self.send_response(reply.status)
                for k, v in reply.headers.items():
                    self.send_header(k, v)
                if not any(k.lower() == "content-length" for k in reply.headers):
                    self.send_header("Content-Length", str(len(reply.body)))
                self.end_headers()
                if self.command != "HEAD":
                    self.wfile.write(reply.body)

            do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_PATCH = do_OPTIONS = _serve

        self._tls = None
        if tls:
            self._tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self._tls.load_cert_chain(*tls)

        class Server(http.server.ThreadingHTTPServer):
            daemon_threads = True

            def handle_error(self, request, client_address):
                # A client that gives up (refused certificate, timeout) is part of the tests.
                if not isinstance(sys.exc_info()[1], (ssl.SSLError, ConnectionError, TimeoutError)):
                    super().handle_error(request, client_address)

        self.server = Server((host, 0), Handler)
        self.port = self.server.server_address[1]
        self.url = f"{'https' if tls else 'http'}://{'localhost' if tls else host}:{self.port}"
        self._thread = threading.Thread(target=self.server.serve_forever, kwargs={"poll_interval": 0.1},
                                        daemon=True)
        self._thread.start()
        with _lock:
            _servers.append(self)

    def wait_requests(self, count=1, timeout=10):
        """Waits until at least `count` requests arrived; returns the list."""
        end = time.monotonic() + timeout
        with self._cond:
            while len(self.requests) < count:
                left = end - time.monotonic()
                if left <= 0:
                    raise HarnessError(f"{len(self.requests)} of {count} requests after {timeout} s")
                self._cond.wait(left)
            return list(self.requests)

    def stop(self):
        self.server.shutdown()
        self.server.server_close()
        with _lock:
            if self in _servers:
                _servers.remove(self)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def make_tls_cert(folder, host="localhost"):
    """A self-signed certificate for `host` (openssl): (cert_path, key_path) for HttpServer(tls=).
    Windows programs trust it once it is in CurrentUser\\Root."""
    folder = pathlib.Path(folder)
    cert, key = folder / "cert.pem", folder / "key.pem"
    cp = subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                         str(key), "-out", str(cert), "-days", "2", "-subj", f"/CN={host}",
                         "-addext", f"subjectAltName=DNS:{host}"],
                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                        timeout=60)
    if cp.returncode != 0:
        raise HarnessError(f"openssl: {cp.stderr.decode(errors='replace')}")
    return str(cert), str(key)


# --------------------------------------------------------------------------------------------
# Cleanup and watchdog

def stop_all():
    """Ends everything this scenario started (programs, recorders, servers), removes temp dirs."""
    global _stopping
    with _lock:
        if _stopping:
            return
        _stopping = True
        procs, servers = list(reversed(_tracked)), list(_servers)
    try:
        for p in procs:
            try:
                if p.running():
                    p.stop()
            except Exception as e:  # keep going: the rest must still be stopped
                print(f"harness: stopping {p.argv[:3]}: {e}", file=sys.stderr)
        _stop_probe_server()
        # What ended programs left behind (a program started by an installer, say).
        _kill_tagged()
        with _lock:
            for p in procs:
                if p in _tracked and not p.running():
                    _tracked.remove(p)
        for s in servers:
            try:
                s.stop()
            except Exception as e:
                print(f"harness: stopping server: {e}", file=sys.stderr)
        _stop_probe_server()
        if not os.environ.get("PARLORA_KEEP_TEMP"):
            for d in list(_temp_dirs):
                shutil.rmtree(d, ignore_errors=True)
            _temp_dirs.clear()
    finally:
        with _lock:
            _stopping = False


_watchdog = None


def deadline(seconds):
    """Fails the scenario (exit 1, after killing what it started) if it still runs after
    `seconds`. Calling it again replaces the previous deadline."""
    global _watchdog
    with _lock:
        if _watchdog is not None:
            _watchdog.cancel()

        def expire():
            print(f"harness: scenario still running after {seconds} s: failing it", file=sys.stderr,
                  flush=True)
            faulthandler.dump_traceback(file=sys.stderr, all_threads=True)
            _emergency_cleanup()
            os._exit(1)
        _watchdog = threading.Timer(seconds, expire)
        _watchdog.daemon = True
        _watchdog.start()


def main(fn, timeout=240):
    """Runs fn() as the scenario under a watchdog; exits 0 when it returns, 1 when it raises."""
    deadline(timeout)
    rc = 0
    try:
        fn()
        step("passed")
    except BaseException:  # noqa: BLE001 - any failure, KeyboardInterrupt included, fails the run
        import traceback
        traceback.print_exc()
        rc = 1
    finally:
        stop_all()
    sys.stdout.flush()
    sys.stderr.flush()
    os._exit(rc)


def _emergency_cleanup():
    """Clean-up that takes no lock the hung main thread may hold: every tagged process is
    killed outright (the probe server too), then servers and folders go."""
    _kill_tagged()
    done = threading.Event()

    def rest():
        try:
            for srv in list(_servers):
                srv.server.server_close()
            if not os.environ.get("PARLORA_KEEP_TEMP"):
                for d in list(_temp_dirs):
                    shutil.rmtree(d, ignore_errors=True)
        finally:
            done.set()
    threading.Thread(target=rest, daemon=True).start()
    done.wait(10)


def _on_signal(signum, frame):
    # A signal handler runs on the main thread, possibly inside a probe call: no locks here.
    print(f"harness: signal {signum}: stopping", file=sys.stderr, flush=True)
    _emergency_cleanup()
    os._exit(128 + signum)


atexit.register(stop_all)
if threading.current_thread() is threading.main_thread():
    for _sig in (signal.SIGTERM, signal.SIGHUP):
        try:
            signal.signal(_sig, _on_signal)
        except (ValueError, OSError):
            pass
# Every scenario is bounded even if it never calls deadline().
deadline(float(os.environ.get("PARLORA_SCENARIO_TIMEOUT", "240")))
