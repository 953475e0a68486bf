"""The tray icon and its menu under Wine, through ui_trayhost.exe (the real tray code with a
message loop of its own): the icon shows in the taskbar's tray, the menu opens on right and left
clicks with its nine items and drawn icons, the items post their events, the Retry item follows
its enabled state, the state looks change the picture and the first item, the keyboard's ways in
(the menu key, Enter on the icon) open it too, and a left click posts exactly one Toggle."""
import os
import re
import time

import harness as h

IDLE_GREEN = (46, 204, 113)
RECORDING_RED = (231, 76, 60)
TRANSCRIBING_BLUE = (41, 128, 185)
TRAY_AREA = (800, 775, 1280, 800)  # the taskbar's right end on the 1280x800 virtual desktop


class TrayHost:
    def __init__(self, cmd_file):
        self.cmd_file = cmd_file
        open(cmd_file, "w").close()
        self.app = h.start(h.build_path("ui_trayhost.exe"), h.win_path(h.source_path("src", "res", "icons")),
                           "f8", h.win_path(cmd_file))
        self.used = set()  # indices of the stdout lines already matched (threads interleave them)

    def lines(self):
        return self.app.stdout.splitlines()

    def unused(self, since=0):
        return [l for i, l in enumerate(self.lines()) if i >= since and i not in self.used]

    def wait_line(self, pattern, timeout=10):
        """The first line not matched before that matches pattern."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for i, line in enumerate(self.lines()):
                if i not in self.used and re.fullmatch(pattern, line):
                    self.used.add(i)
                    return line
            if not self.app.running():
                break
            time.sleep(0.05)
        raise AssertionError(f"no line {pattern!r} in {self.unused()}\nstderr: {self.app.stderr}")

    def new_events(self, since=0):
        """EVENT lines not matched yet (from line `since` on)."""
        return [l for l in self.unused(since) if l.startswith("EVENT")]

    def command(self, text):
        with open(self.cmd_file, "a") as f:
            f.write(text + "\n")
        self.wait_line("DONE")

    def menu(self):
        """Waits for the menu to open; returns {position: (l, t, r, b, grayed, text)}."""
        items = {}
        while True:
            line = self.wait_line(r"MENU( .*|_END)")
            if line == "MENU_END":
                return items
            _, pos, l, t, r, b, grayed, *text = line.split(" ")
            items[int(pos)] = (int(l), int(t), int(r), int(b), grayed == "1", " ".join(text))


def locate_icon(rgb=IDLE_GREEN, timeout=10):
    """Centre of the tray icon of that colour (looked up again before each click: other
    notification-area entries may come and go and move it)."""
    end = time.monotonic() + timeout
    while True:
        shot = h.screenshot()
        box = shot.bbox(rgb, 30, TRAY_AREA)
        if box and shot.count((255, 255, 255), 30, box) > 0:
            return centre(box)
        if time.monotonic() > end:
            raise AssertionError(f"no tray icon of colour {rgb} with its white microphone")
        time.sleep(0.25)


def centre(rect):
    return (rect[0] + rect[2]) // 2, (rect[1] + rect[3]) // 2


def icon_box(item):
    """The left part of the item, where the check-mark and bitmap columns are."""
    l, t, r, b = item[:4]
    return (l, t, l + 3 * (b - t), b)


def wait_tray_colour(rgb, present, timeout=20):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if (h.screenshot().count(rgb, 30, TRAY_AREA) > 20) == present:
            return True
        time.sleep(0.2)
    return False


def balloon_shown():
    return any(w.cls == "tooltips_class32" for w in h.windows())


def no_balloon(timeout=90):
    """Waits until the notification area shows no balloon, for a second and a half running (the
    shell shows queued balloons one after another). A tray program of an earlier scenario that was
    ended without removing its icon leaves its balloon up for the shell's whole balloon time, over
    the place where this menu opens."""
    h.move(640, 300)  # away from the icons, whose tooltips are the same class
    quiet_since = [None]

    def quiet():
        if balloon_shown():
            quiet_since[0] = None
            return False
        quiet_since[0] = quiet_since[0] or time.monotonic()
        return time.monotonic() - quiet_since[0] >= 1.5

    h.wait_until(quiet, timeout=timeout, interval=0.25, what="no balloon in the notification area")


def dismiss(host):
    h.click(640, 300)  # the empty desktop
    host.wait_line("MENU_CLOSED")


def main():
    no_balloon()
    scratch = h.temp_dir("tray")
    host = TrayHost(os.path.join(scratch, "commands.txt"))
    host.wait_line("READY", timeout=20)

    h.step("the idle icon is in the tray")
    h.step(f"icon at {locate_icon()}")

    h.step("right click: the nine items, three separators, Retry disabled, icons drawn")
    h.click(*locate_icon(), button=3)
    items = host.menu()
    texts = [items[p][5] for p in sorted(items)]
    assert texts == ["Démarrer dictée", "Réessayer la dernière dictée", "", "Historique des dictées...",
                     "Copier le dernier texte", "", "Modifier la clé API...", "Raccourci clavier...",
                     "Paramètres...", "À propos", "", "Quitter"], texts
    assert [p for p in items if items[p][4] and items[p][5]] == [1], "only Retry starts disabled"
    colours = {0: IDLE_GREEN, 6: (241, 196, 15), 11: RECORDING_RED, 8: (142, 68, 173)}
    h.wait_until(lambda: all(h.screenshot().count(rgb, 40, icon_box(items[pos])) >= 12 for pos, rgb in colours.items()),
                 what="the menu drawn with its icons")
    shot = h.screenshot("/tmp/ui_menu_shot.png" if os.environ.get("PARLORA_KEEP_TEMP") else None)
    for pos, rgb in colours.items():
        box = icon_box(items[pos])
        assert shot.count(rgb, 40, box) >= 12, f"item {pos}: icon colour {rgb} missing in {box}"
        # Transparent icon pixels must show the menu, not black (menu bitmaps' alpha is not honoured).
        drawn = shot.bbox(rgb, 40, box)
        assert shot.count((0, 0, 0), 24, drawn) == 0, f"item {pos}: black pixels around the icon {drawn}"
    assert host.new_events() == [], "a right click posts nothing"
    h.step("hovered, the item's icon is still drawn with its alpha")
    h.move(*centre(items[6]))
    box = icon_box(items[6])
    # Hovered, the item's background changes: wait for the picture to change from the one above.
    h.wait_until(lambda: h.screenshot().pixel(box[2] + 4, (box[1] + box[3]) // 2) != shot.pixel(box[2] + 4, (box[1] + box[3]) // 2),
                 what="the hovered item drawn")
    shot = h.screenshot()
    drawn = shot.bbox((241, 196, 15), 40, box)
    assert drawn and shot.count((241, 196, 15), 40, box) >= 12, "hovered key icon missing"
    assert shot.count((0, 0, 0), 24, drawn) == 0, f"black pixels around the hovered icon {drawn}"
    assert shot.count((14, 59, 240), 60, box) == 0, "the key icon's colours look inverted"
    h.step("each item posts its event")
    expected = {8: "EVENT OpenSettings settings", 0: "EVENT Toggle", 3: "EVENT OpenSettings history",
                4: "EVENT CopyLast", 6: "EVENT OpenSettings key", 7: "EVENT OpenSettings hotkey", 9: "EVENT About"}
    for n, (pos, want) in enumerate(expected.items()):
        if n:
            h.click(*locate_icon(), button=3)
            items = host.menu()
        h.click(*centre(items[pos]))
        got = host.wait_line(r"EVENT .*")
        assert got == want, f"item {pos} ({items[pos][5]}): {got}, want {want}"
        host.wait_line("MENU_CLOSED")
    time.sleep(0.6)
    assert not [l for l in host.unused() if l.startswith("MENU")], "the menu opened twice"

    h.step("a disabled Retry posts nothing; enabled, it posts Retry")
    h.click(*locate_icon(), button=3)
    items = host.menu()
    h.click(*centre(items[1]))
    time.sleep(0.8)
    assert host.new_events() == [], host.new_events()
    dismiss(host)  # a disabled item leaves the menu open
    host.command("retry on")
    h.click(*locate_icon(), button=3)
    items = host.menu()
    assert not items[1][4], "Retry enabled"
    h.click(*centre(items[1]))
    assert host.wait_line(r"EVENT .*") == "EVENT Retry"
    host.wait_line("MENU_CLOSED")

    h.step("recording look: red picture, first item 'Arrêter et transcrire' with the red microphone")
    host.command("look recording")
    for _ in range(20):
        shot = h.screenshot()
        if shot.count(RECORDING_RED, 30, TRAY_AREA) > 20:
            break
        time.sleep(0.2)
    assert shot.count(RECORDING_RED, 30, TRAY_AREA) > 20, "no red tray picture"
    assert shot.count(IDLE_GREEN, 30, TRAY_AREA) == 0, "the green picture is still shown"
    h.click(*locate_icon(RECORDING_RED), button=3)
    items = host.menu()
    assert items[0][5] == "Arrêter et transcrire", items[0]
    h.wait_until(lambda: h.screenshot().count(RECORDING_RED, 40, icon_box(items[0])) >= 12,
                 what="first item: red microphone")
    shot = h.screenshot()
    assert shot.count(RECORDING_RED, 40, icon_box(items[0])) >= 12, "first item: red microphone"
    assert shot.count(IDLE_GREEN, 40, icon_box(items[1])) >= 12, "Retry keeps the green microphone"
    dismiss(host)

    host.command("look transcribing")
    h.click(*locate_icon(TRANSCRIBING_BLUE), button=3)
    items = host.menu()
    assert items[0][5] == "Transcription en cours...", items[0]
    h.wait_until(lambda: h.screenshot().count(RECORDING_RED, 40, icon_box(items[0])) >= 12,
                 what="transcribing keeps the item's icon")
    shot = h.screenshot()
    assert shot.count(RECORDING_RED, 40, icon_box(items[0])) >= 12, "transcribing keeps the item's icon"
    dismiss(host)
    host.command("look idle")
    h.click(*locate_icon(), button=3)
    items = host.menu()
    assert items[0][5] == "Démarrer dictée", items[0]
    dismiss(host)

    h.step("a re-created taskbar gets the icon back")
    host.command("forget")
    assert wait_tray_colour(IDLE_GREEN, present=False), "the icon did not leave the tray"
    host.command("taskbar")
    assert wait_tray_colour(IDLE_GREEN, present=True), "TaskbarCreated did not re-add the icon"

    h.step("keyboard: the menu key (WM_CONTEXTMENU) opens the menu at the icon and posts nothing")
    x, y = locate_icon()
    mark = len(host.lines())
    host.command(f"shell contextmenu {x} {y}")
    items = host.menu()
    assert len(items) == 12, items
    bottom = max(r[3] for r in items.values())
    assert abs(bottom - y) < 60, f"menu at {bottom}, icon at {y}"  # anchored at the icon
    dismiss(host)
    time.sleep(0.6)
    assert host.new_events(mark) == [], host.new_events(mark)
    assert not [l for l in host.unused(mark) if l.startswith("MENU")], "the menu opened twice"

    h.step("keyboard: Enter on the icon (NIN_KEYSELECT, sent twice) is one left click: one Toggle, one menu")
    mark = len(host.lines())
    h.move(300, 200)  # the menu must come at the icon, not at the pointer
    host.command(f"shell keyselect {x} {y} twice")
    items = host.menu()
    assert abs(max(r[3] for r in items.values()) - y) < 60, items
    h.wait_until(lambda: host.new_events(mark), what="the Toggle")
    time.sleep(0.6)  # room for a second one
    assert host.new_events(mark) == ["EVENT Toggle"], host.new_events(mark)
    host.wait_line("EVENT Toggle")
    h.click(*centre(items[4]))  # "Copier le dernier texte"
    assert host.wait_line(r"EVENT .*") == "EVENT CopyLast"
    host.wait_line("MENU_CLOSED")
    time.sleep(0.8)
    assert not [l for l in host.unused(mark) if l.startswith("MENU")], "the second NIN_KEYSELECT opened it again"
    assert host.new_events(mark) == [], host.new_events(mark)

    h.step("a left click posts one Toggle and opens the menu; Quitter posts Quit")
    mark = len(host.lines())
    h.click(*locate_icon(), button=1)
    items = host.menu()
    h.wait_until(lambda: host.new_events(mark), what="the Toggle")
    time.sleep(0.6)  # room for a second one
    assert host.new_events(mark) == ["EVENT Toggle"], host.new_events(mark)
    h.click(*centre(items[11]))
    host.wait_line("EVENT Quit")
    host.app.wait(10)


h.main(main, timeout=200)
