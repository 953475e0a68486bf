"""The settings window as a window under Wine: "--dialog history" opens on that tab; idle it draws
no frame; the minimum size holds against a drag of its corner; minimised it draws nothing, and a
second "--settings" restores it and brings it to the front; WM_CLOSE ends the process. (Its CPU
idle and minimised is measured by bench/settings_window_cost.py.)"""

import time

import harness as h
import settings_window as sw

LINE_FOCUSED = "Une fenêtre de paramètres est déjà ouverte, elle a été remise au premier plan.\n"


def main():
    h.kill_image("Parlora.exe")
    data = h.temp_dir("data")
    sw.write_config(data, theme="dark")

    h.step("--dialog history opens the history tab")
    win = sw.open_window("--dialog", "history", data=data)
    first = win.frames()[0]
    assert first["tab"] == 3, first
    assert (first["width"], first["height"]) == (round(980 * win.scale()), round(720 * win.scale())), first
    h.step(f"first frame {first['since_start_ms']} ms after the process started")

    h.step("idle: no frame")
    n = win.wait_settled()
    time.sleep(10)  # the stretch observed; frames drawn late would still be counted
    drawn = win.count() - n
    mem = sw.procstat(win.program.wpid)
    h.step(f"10 s idle: {drawn} frames; private bytes {mem['committed_private']}, "
           f"working set {mem['working_set']}, threads {mem['threads']}")
    assert drawn == 0, win.frames()[n:]

    h.step("the minimum inner size holds against a drag of the corner")
    left, top, right, bottom = h.window_rect(win.hwnd)
    ox, oy = win.client_origin()
    w0, h0 = win.client_size()
    scale = win.scale()
    least = (round(880 * scale), round(580 * scale))
    end = (right - 2 - 600, bottom - 2 - 400)
    nudge = [0]

    def at_minimum():
        nudge[0] ^= 1
        h.move(end[0] - nudge[0], end[1])
        return any((f["width"], f["height"]) == least for f in win.frames()[n:])

    # On a loaded machine a press can reach the window before it takes the corner for a sizing
    # border, and then nothing follows the pointer: the whole gesture is made again (three times
    # at most). What the window does with a drag that it does follow is checked below.
    for attempt in range(3):
        n = win.count()
        h.mouse_down(right - 2, bottom - 2)
        try:
            for k in range(1, 11):  # towards the top-left corner, in steps the size loop follows
                h.move(right - 2 - k * 60, bottom - 2 - k * 40)
                time.sleep(0.05)
            # The button stays down until the window has followed: a process not scheduled for
            # the whole drag would otherwise find the button up already, and its size loop would
            # end at once. A size loop that starts only after the last move has no move left to
            # follow: the pointer keeps moving by a pixel, past the minimum, until a frame at the
            # minimum size is drawn.
            reached = False
            try:
                h.wait_until(at_minimum, timeout=10, interval=0.1, what="a frame at the minimum size")
                reached = True
            except h.HarnessError:
                if attempt == 2:
                    raise
        finally:
            h.mouse_up()
        if reached:
            break
        h.step("the drag was not followed; once more")
        win.wait_settled()
        left, top, right, bottom = h.window_rect(win.hwnd)
        end = (right - 2 - 600, bottom - 2 - 400)
    win.wait_settled()
    w1, h1 = win.client_size()
    h.step(f"inner size {w0}x{h0} -> {w1}x{h1}")
    assert (w1, h1) == least, (w1, h1)
    l2, t2, r2, b2 = h.window_rect(win.hwnd)
    assert (l2, t2) == (left, top), "the drag moved the window instead of sizing it"

    h.step("minimised, a second --settings restores it and brings it to the front")
    h.post(win.hwnd, sw.WM_SYSCOMMAND, sw.SC_MINIMIZE)
    h.wait_until(lambda: h.window_rect(win.hwnd)[0] <= -30000 or h.foreground() != win.hwnd, what="minimised")
    n = win.wait_settled()
    time.sleep(3)  # the stretch observed
    assert win.count() == n, win.frames()[n:]  # nothing drawn while minimised
    res = h.run(sw.EXE, "--settings", timeout=30, winenv={"LOCALAPPDATA": data})
    assert res.rc == 0 and res.stdout == LINE_FOCUSED, res
    h.wait_until(lambda: h.window_rect(win.hwnd)[:2] == (l2, t2), what="restored in place")
    assert h.foreground() == win.hwnd
    win.wait_frame(after=n, what="a frame after the restore")

    h.step("WM_CLOSE ends the process with status 0")
    assert win.close() == 0


h.main(main, timeout=150)
