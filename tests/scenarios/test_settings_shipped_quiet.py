"""Parlora.exe writes nothing of what its settings window shows: the frame log and item dump
that the scenarios read (PARLORA_FRAME_LOG, PARLORA_FRAME_ITEMS) exist only in the test host
built from the same window code. The shipped program does not hold the variables' names and,
given them, draws its window and writes no file; the test host, given them, writes both."""

import pathlib

import harness as h
import settings_window as sw

NAMES = ("PARLORA_FRAME_LOG", "PARLORA_FRAME_ITEMS")


def holds(binary, name):
    data = pathlib.Path(binary).read_bytes()
    return name.encode("ascii") in data or name.encode("utf-16-le") in data


def main():
    h.kill_image("Parlora.exe")
    data = h.temp_dir("data")
    sw.write_config(data, theme="dark")

    h.step("the names are in the test host, not in Parlora.exe")
    for name in NAMES:
        assert holds(sw.WINDOW_EXE, name), f"the check finds no {name} even in the test host"
        assert not holds(sw.EXE, name), f"Parlora.exe holds {name}"

    for program, writes in ((sw.EXE, False), (sw.WINDOW_EXE, True)):
        h.step(f"{pathlib.Path(program).name} --dialog with both variables set")
        out = h.temp_dir("out")
        files = [out / "frames.jsonl", out / "items.json"]
        prog = h.start(program, "--dialog", winenv={"LOCALAPPDATA": data, NAMES[0]: files[0], NAMES[1]: files[1]})
        hwnd = h.wait_window(title=sw.TITLE, pid=prog.wpid, visible=True, timeout=20)
        left, top, right, bottom = h.window_rect(hwnd)
        h.wait_until(lambda: h.screenshot().count(sw.slot("dark", 0), 4, (left, top, right, bottom)) > 10000,
                     timeout=20, what="the window's page drawn")
        h.post(hwnd, sw.WM_CLOSE)
        assert prog.wait(20) == 0
        assert [f.exists() for f in files] == [writes, writes], [(f.name, f.exists()) for f in files]


h.main(main, timeout=120)
