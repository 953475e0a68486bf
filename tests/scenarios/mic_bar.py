"""The microphone test's level bar on screen, and sounds at the microphone: shared by the general
tab's microphone scenario and bench/settings_mic_latency.py."""
import array
import ctypes
import math
import subprocess
import threading
import time
import wave

import harness as h

FILL = [(0x26, 0xA2, 0x69), (0xE6, 0xA5, 0x1E), (0xC0, 0x1C, 0x28)]  # slot 8, amber, slot 10 (dark)


def is_fill(px):
    return any(all(abs(a - b) <= 12 for a, b in zip(px, c)) for c in FILL)


class RowGrabber:
    """One pixel row of the screen, read straight from the X server (well under a millisecond)."""

    class XImage(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                    ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                    ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                    ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                    ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]

    def __init__(self, x, y, width):
        self.x, self.y, self.width = x, y, width
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XGetImage.restype = ctypes.POINTER(self.XImage)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                       ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XFree.argtypes = [ctypes.c_void_p]
        self.dpy = self.x11.XOpenDisplay(h.env()["DISPLAY"].encode())
        assert self.dpy, "no X display"
        self.root = self.x11.XDefaultRootWindow(self.dpy)

    def fill_pixels(self):
        img = self.x11.XGetImage(self.dpy, self.root, self.x, self.y, self.width, 1, 0xFFFFFFFF, 2)  # ZPixmap
        assert img and img.contents.bits_per_pixel == 32, "unexpected X image format"
        raw = ctypes.string_at(img.contents.data, self.width * 4)
        self.x11.XFree(img.contents.data)
        self.x11.XFree(img)
        return sum(1 for i in range(0, len(raw), 4) if is_fill((raw[i + 2], raw[i + 1], raw[i])))


class MicWatcher:
    """Listens to the microphone source itself (parec, 5 ms chunks) and tells when a sound began:
    the time the sound is at the microphone, whatever the way it took to get there (the time
    parec takes to deliver it makes the measured latency a few ms shorter, never longer)."""

    def __init__(self):
        self.proc = subprocess.Popen(["parec", "-d", "mic", "--latency-msec=5", "--format=s16le", "--rate=48000",
                                      "--channels=1", "--raw"], env=h.env(), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
        self.lock = threading.Lock()
        self.armed = False
        self.onset = None
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def arm(self):
        with self.lock:
            self.armed, self.onset = True, None

    def run(self):
        while True:
            chunk = self.proc.stdout.read(480)  # 240 samples, 5 ms
            if not chunk:
                return
            now = time.monotonic()
            a = array.array("h", chunk[: len(chunk) // 2 * 2])
            loud = max((abs(v) for v in a), default=0) > 3000
            with self.lock:
                if self.armed and loud and self.onset is None:
                    self.onset = now

    def close(self):
        self.proc.terminate()
        self.proc.wait(5)
        self.thread.join(5)


def tone_wav(path, ms=300, freq=1000, amplitude=0.3, rate=48000):
    a = array.array("h", (int(amplitude * 32767 * math.sin(2 * math.pi * freq * i / rate))
                          for i in range(rate * ms // 1000)))
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(a.tobytes())
    return path


def tone_latencies(win, watcher, grab, tone, bursts=8):
    """(microphone to pixels, microphone to the first frame drawn with a level) per burst, in ms."""
    out = []
    for k in range(bursts):
        h.wait_until(lambda: grab.fill_pixels() == 0, timeout=5, interval=0.005, what="an empty bar")
        time.sleep(0.3 + 0.037 * k)  # bursts at different phases of the 50 ms repaint
        watcher.arm()
        h.feed_mic(tone, wait=False)
        seen = h.wait_until(lambda: grab.fill_pixels() > 3 and time.monotonic(), timeout=5, interval=0.001,
                            what="the bar filling")
        onset = h.wait_until(lambda: watcher.onset, timeout=5, interval=0.005, what="the tone at the microphone")
        onset_unix = (time.time() - (time.monotonic() - onset)) * 1000
        drawn = [f["unix_ms"] for f in win.frames() if f["unix_ms"] >= onset_unix and f.get("mic_level", 0) > 0.05]
        out.append(((seen - onset) * 1000, (drawn[0] - onset_unix) if drawn else float("nan")))
        time.sleep(0.4)  # the burst ends
    return out


def source_outputs():
    """The sound server's capture streams (one more while a microphone test runs)."""
    res = subprocess.run(["pactl", "list", "short", "source-outputs"], env=h.env(), capture_output=True,
                         text=True, timeout=30)
    return [line for line in res.stdout.splitlines() if line.strip()]


def start_test(win, items, gp):
    """On the general tab (general_page's window and items): clicks "Tester le microphone", waits
    for the test to run and its capture stream to open. Returns the level bar's client rectangle,
    the screen point of its middle row's left end, a RowGrabber of that row, and the number of
    capture streams before the test (to wait for its stream to close)."""
    outputs_before = len(source_outputs())
    h.step("start the microphone test")
    gp.click(win, items, "Button", "Tester le microphone")
    win.wait_frame(lambda f: f.get("mic_test"), what="the test running")
    bar = items.wait("Custom", "", where=lambda it: it["rect"][3] - it["rect"][1] > 10)
    l, t, r, b = bar["rect"]
    h.step(f"level bar at {bar['rect']} (client px), {r - l} px wide")
    x0, y0 = win.client_point(int(l), int((t + b) / 2))
    grab = RowGrabber(x0, y0, int(r - l))
    h.wait_until(lambda: len(source_outputs()) > outputs_before, what="the test's capture stream")
    return bar["rect"], (x0, y0), grab, outputs_before


def watch_while_playing(player, grab, rect, origin):
    """While `player` plays: the bar's fill width about every 20 ms (from `grab`), and the fill
    pixels of up to six screenshots of the bar's middle rows (`rect` in client px, `origin` the
    screen point of its middle row's left end). Returns (widths, shots)."""
    l, _, r, _ = rect
    x0, y0 = origin
    box = (x0, y0 - 5, x0 + int(r - l), y0 + 5)
    widths, shots = [], []
    while player.running():
        widths.append(grab.fill_pixels())
        if len(shots) < 6 and len(widths) % 25 == 0:
            img = h.screenshot()
            shots.append(sum(img.count(colour, 12, box) for colour in FILL))
        time.sleep(0.02)
    return widths, shots
