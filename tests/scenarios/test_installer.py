"""parlora_setup.exe end to end: silent and interactive installs and uninstalls, the files, the
shortcuts read back through IShellLinkW, the uninstall entry, the delayed removal, running copies
ended by image name, and install folders whose paths hold spaces, apostrophes (’ too), % and &.

The installer ends every "Parlora.exe" of its Wine prefix with taskkill, so this scenario runs in
a Wine prefix of its own (a copy of the harness's template, with its own wineserver on the
harness's display): nothing another test started can be hit. Every profile folder is a temporary
one; the prefix's own profile folders are used only where the missing-variable fallbacks are
the point, and that prefix is thrown away at the end.
"""

import json
import os
import pathlib
import re
import resource
import shutil
import struct
import subprocess
import sys
import time

import harness as h

BUILD = pathlib.Path(h.build_path())
SETUP = BUILD / "installer" / "parlora_setup.exe"
MAIN_EXE = BUILD / "Parlora.exe"
PROBE = BUILD / "inst_probe.exe"
ICON = pathlib.Path(h.source_path("installer", "parlora.ico"))
ENTRY = r"Software\Microsoft\Windows\CurrentVersion\Uninstall\Parlora"
DESCRIPTION = "Parlora - Dictée vocale IA souveraine Velis Norvane"

WELCOME_TEXT = (
    "Bienvenue dans l'assistant d'installation de Parlora v3.1.0 !\n\nParlora est un outil souverain"
    " de dictée vocale propulsé par l'IA Velis de la Norvane.\n\nL'application sera installée dans"
    " votre dossier utilisateur :\n%LOCALAPPDATA%\\Programs\\Parlora\n\nDes raccourcis seront créés"
    " sur votre Bureau et dans le menu Démarrer.\n\nSouhaitez-vous continuer ?")
INSTALL_END_TEXT = (
    "Parlora a été installé avec succès !\n\nDes raccourcis ont été ajoutés sur votre Bureau et dans"
    " le menu Démarrer.\n\nSouhaitez-vous lancer Parlora dès maintenant ?")
IDOK, IDYES, IDNO = 1, 6, 7


# --------------------------------------------------------------------------------------------
# A private Wine prefix

class Prefix:
    def __init__(self):
        base = h.env()  # starts the shared harness if needed: its display and template
        ver = subprocess.run(["wine", "--version"], capture_output=True, text=True, env=base).stdout
        ver = re.sub(r"[^A-Za-z0-9.\n]", "_", ver)
        cache = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.environ["HOME"], ".cache")
        template = pathlib.Path(cache) / "parlora" / f"wine-template-{ver}"
        if not (template / ".ready").exists():
            template = pathlib.Path(base["WINEPREFIX"])  # fall back to a copy of the shared prefix
        self.dir = h.temp_dir("prefix") / "pfx"
        subprocess.run(["cp", "-a", "--reflink=auto", str(template), str(self.dir)], check=True)
        self.env = dict(base, WINEPREFIX=str(self.dir))
        # Persistent for 30 s after its last client: bounded even if this scenario is killed.
        subprocess.run(["wineserver", "-p30"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        # The first programs start Wine's own services (the desktop's explorer among them), which
        # inherit their standard handles and outlive them: let them inherit nothing of ours.
        for warm in (["cmd", "/c", "exit"], [PROBE, "procs"]):
            subprocess.run(["wine"] + [str(a) for a in warm], env=self.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        self.out = h.temp_dir("out")
        self.user = os.environ.get("USER") or "root"
        # The prefix's own profile folders, so that the fallbacks write nowhere outside the prefix
        # (Wine links Desktop and the like to the Unix home folder).
        self.profile = self.dir / "drive_c" / "users" / self.user
        for name in ("Desktop",):
            p = self.profile / name
            if p.is_symlink():
                p.unlink()
            p.mkdir(exist_ok=True)

    def wine(self, *args, timeout=90, max_file_bytes=None):
        """Runs a Windows program to its end. Output goes through files, not pipes: a Wine service
        started on the way would hold a pipe open long after the program ended. With
        max_file_bytes, the programs it starts cannot write a file past that size: the write
        that crosses it ends the process (SIGXFSZ), as a crash or a kill in the middle would."""
        def limit():
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            resource.setrlimit(resource.RLIMIT_FSIZE, (max_file_bytes, max_file_bytes))
        with open(self.out / "stdout", "w+b") as out, open(self.out / "stderr", "w+b") as err:
            p = subprocess.run(["wine"] + [str(a) for a in args], env=self.env, stdin=subprocess.DEVNULL,
                               stdout=out, stderr=err, timeout=timeout,
                               preexec_fn=limit if max_file_bytes else None)
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(p.args, p.returncode, out.read(), err.read())

    def spawn(self, *args):
        return h.spawn("wine", *[str(a) for a in args], env_extra={"WINEPREFIX": str(self.dir)})

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)


P = None


def enc(s):
    """Arguments outside ASCII reach the probe as hex, whatever the Linux locale."""
    s = str(s)
    return s if s.isascii() else "x:" + s.encode("utf-8").hex()


def probe(*args, timeout=90, max_file_bytes=None):
    r = P.wine(PROBE, *[enc(a) for a in args], timeout=timeout, max_file_bytes=max_file_bytes)
    out = r.stdout.decode("utf-8", errors="replace").strip().splitlines()
    assert out, f"probe {args[:1]}: no output, rc {r.returncode}, {r.stderr[-500:]!r}"
    data = json.loads(out[-1])
    if isinstance(data, dict) and "error" in data:
        raise AssertionError(f"probe {args}: {data['error']}")
    return data


def env_args(profile):
    """--env / --unset options for the probe's run command from a dict (None = unset)."""
    out = []
    for name, value in profile.items():
        out += ["--unset", name] if value is None else ["--env", f"{name}={value}"]
    return out


def run_setup(exe, profile, *args, extra_env=None, cwd=None, max_file_bytes=None):
    env = dict(profile)
    env.update(extra_env or {})
    where = ["--cwd", h.win_path(cwd)] if cwd else []
    return probe("run", *env_args(env), *where, "--", h.win_path(exe) if str(exe).startswith("/") else exe,
                 *args, max_file_bytes=max_file_bytes)


def start_setup(exe, profile, *args, extra_env=None):
    """Starts the installer without waiting (for the interactive flows)."""
    env = dict(profile)
    env.update(extra_env or {})
    return P.spawn(PROBE, "run", *[enc(a) for a in env_args(env)], "--",
                   enc(h.win_path(exe) if str(exe).startswith("/") else exe), *args)


def box(caption, action, timeout_ms=20000):
    return probe("box", caption, timeout_ms, action)


def wait_for(cond, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if cond():
            return
        time.sleep(0.1)
    raise AssertionError(f"after {seconds} s: {what}")


# --------------------------------------------------------------------------------------------
# One user's folders

class Profile:
    """Temporary LOCALAPPDATA, APPDATA and USERPROFILE folders under `root`."""

    def __init__(self, root, local="Local", roaming="Roaming", home="Home"):
        self.local, self.roaming, self.home = root / local, root / roaming, root / home
        for d in (self.local, self.roaming, self.home / "Desktop"):
            d.mkdir(parents=True)
        self.install = self.local / "Programs" / "Parlora"
        self.desktop_lnk = self.home / "Desktop" / "Parlora.lnk"
        self.menu_dir = self.roaming / "Microsoft" / "Windows" / "Start Menu" / "Programs"
        self.menu_lnk = self.menu_dir / "Parlora.lnk"

    def vars(self):
        return {"LOCALAPPDATA": h.win_path(self.local), "APPDATA": h.win_path(self.roaming),
                "USERPROFILE": h.win_path(self.home)}


def same_bytes(a, b):
    return pathlib.Path(a).read_bytes() == pathlib.Path(b).read_bytes()


def check_icon_file(path):
    data = pathlib.Path(path).read_bytes()
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    assert (reserved, kind, count) == (0, 1, 6), (reserved, kind, count)
    sizes = []
    for i in range(count):
        w, hh, _, _, planes, bits, length, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        png = data[offset:offset + length]
        assert png[:8] == b"\x89PNG\r\n\x1a\n", f"image {i} is not PNG"
        pw, ph, depth, colour = struct.unpack_from(">IIBB", png, 16)
        assert (pw, ph) == (w or 256, hh or 256) and pw == ph, (w, hh, pw, ph)
        assert (bits, depth, colour) == (32, 8, 6), (bits, depth, colour)  # 8-bit RGBA
        sizes.append(pw)
    assert sorted(sizes) == [16, 24, 32, 48, 64, 128], sizes


def check_installed(pr, setup_exe):
    inst = pr.install
    assert sorted(os.listdir(inst)) == ["Parlora.exe", "parlora.ico", "uninstall.exe"], os.listdir(inst)
    assert same_bytes(inst / "Parlora.exe", MAIN_EXE), "Parlora.exe differs from the build's"
    assert same_bytes(inst / "parlora.ico", ICON), "parlora.ico differs from the committed icon"
    assert same_bytes(inst / "uninstall.exe", setup_exe), "uninstall.exe is not the running installer"
    win_inst = h.win_path(inst)
    for lnk in (pr.desktop_lnk, pr.menu_lnk):
        got = probe("lnk", h.win_path(lnk))
        assert got == {"target": win_inst + "\\Parlora.exe", "arguments": "",
                       "icon": win_inst + "\\parlora.ico", "icon_index": 0,
                       "description": DESCRIPTION, "work_dir": win_inst}, got
    assert os.listdir(pr.home / "Desktop") == ["Parlora.lnk"]
    assert os.listdir(pr.menu_dir) == ["Parlora.lnk"]
    check_entry(win_inst)


def check_entry(win_inst):
    want = {
        "DisplayName": "Parlora (Velis Norvane)",
        "DisplayVersion": "3.1.0",
        "Publisher": "Norvane / Tessaly",
        "DisplayIcon": win_inst + "\\parlora.ico,0",
        "InstallLocation": win_inst,
        "UninstallString": f'"{win_inst}\\uninstall.exe" /uninstall',
        "URLInfoAbout": "https://parlora.fr/",
    }
    values = probe("reg", ENTRY)
    assert values is not None, "no uninstall entry"
    REG_SZ = 1
    assert {n: (t, d) for n, t, d in values} == {n: (REG_SZ, d) for n, d in want.items()}, values
    if win_inst.isascii():
        # The same through the system's own tool.
        r = P.wine("reg", "query", "HKCU\\" + ENTRY)
        assert r.returncode == 0, r
        listed = {}
        for line in r.stdout.decode("utf-8", errors="replace").splitlines():
            m = re.match(r"^\s+(\S+)\s+(REG_\w+)\s+(.*?)\r?$", line)
            if m:
                listed[m.group(1)] = (m.group(2), m.group(3))
        assert listed == {n: ("REG_SZ", d) for n, d in want.items()}, listed


def check_uninstalled(pr, within=8):
    assert not pr.desktop_lnk.exists() and not pr.menu_lnk.exists(), "shortcuts left behind"
    assert probe("reg", ENTRY) is None, "uninstall entry left behind"
    r = P.wine("reg", "query", "HKCU\\" + ENTRY)
    assert r.returncode != 0, "reg query still finds the entry"
    wait_for(lambda: not pr.install.exists(), within, f"{pr.install} still there")
    assert (pr.local / "Programs").is_dir(), "the removal went above the install folder"


def running_images():
    return [p.lower() for p in probe("procs")]


# --------------------------------------------------------------------------------------------
# Cases

def silent_install_twice_and_uninstall(tmp):
    h.step("silent install (/S) into plain folders")
    pr = Profile(tmp / "plain")
    data_dir = pr.local / "parlora"
    data_dir.mkdir()
    (data_dir / "config.json").write_text("{}")
    assert run_setup(SETUP, pr.vars(), "/S") == {"exit": 0}
    check_installed(pr, SETUP)
    assert "parlora.exe" not in running_images(), "a silent install started the program"

    h.step("second silent install (--SILENT) over running copies under both image names")
    # Stand-ins that keep running: one is the installed Parlora.exe itself (it must be ended
    # before the file can be replaced), the other carries the build name.
    shutil.copyfile(PROBE, pr.install / "Parlora.exe")
    elsewhere = tmp / "elsewhere"
    elsewhere.mkdir()
    shutil.copyfile(PROBE, elsewhere / "parlorix.exe")
    copies = [P.spawn(pr.install / "Parlora.exe", "sleep", "120000"),
              P.spawn(elsewhere / "parlorix.exe", "sleep", "120000")]
    wait_for(lambda: {"parlora.exe", "parlorix.exe"} <= set(running_images()), 20, "stand-ins not running")
    assert run_setup(SETUP, pr.vars(), "--SILENT") == {"exit": 0}
    for c in copies:
        wait_for(lambda: not c.running(), 10, "a running copy survived the install")
    check_installed(pr, SETUP)

    h.step("silent uninstall (/u /s) from the installed uninstall.exe")
    assert run_setup(pr.install / "uninstall.exe", pr.vars(), "/u", "/s") == {"exit": 0}
    check_uninstalled(pr)
    assert (data_dir / "config.json").read_text() == "{}", "the data folder was touched"


def awkward_paths(tmp):
    h.step("install folder path with spaces, apostrophes (' and ’), % and &")
    root = tmp / "Jo O'Neil’s files"
    pr = Profile(root, local="App Data ’local’ %TEMP% & Co", roaming="Roaming 'x'", home="Home ’s")
    sibling = pr.local / "Programs" / "Parlora Notes"
    sibling.mkdir(parents=True)
    assert run_setup(SETUP, pr.vars(), "/s") == {"exit": 0}
    check_installed(pr, SETUP)
    uninstall = h.win_path(pr.install / "uninstall.exe")
    entry = {n: d for n, _, d in probe("reg", ENTRY)}
    assert entry["UninstallString"] == f'"{uninstall}" /uninstall', entry

    h.step("silent uninstall from that folder (/UNINSTALL --silent)")
    assert run_setup(pr.install / "uninstall.exe", pr.vars(), "/UNINSTALL", "--silent") == {"exit": 0}
    check_uninstalled(pr)
    assert sibling.is_dir(), "the removal took a sibling folder"


def near_miss_options(tmp):
    h.step("near-miss options (-s, /s2, /u:) do not make the run silent: the welcome box shows")
    pr = Profile(tmp / "near")
    run = start_setup(SETUP, pr.vars(), "-s", "/s2", "/u:", "/uninstall:")
    got = box("Installation de Parlora v3.1.0", "no")
    assert got["text"] == WELCOME_TEXT, got
    assert run.wait(30) == 0 and json.loads(run.stdout.strip().splitlines()[-1]) == {"exit": 0}
    assert os.listdir(pr.local) == [], "answering No changed something"
    assert probe("reg", ENTRY) is None


def interactive_install_and_uninstall(tmp):
    h.step("interactive install: welcome box, end box, Yes starts the installed program")
    pr = Profile(tmp / "interactive")
    record = tmp / "started.json"
    hold = {"INST_PROBE_RECORD": h.win_path(record), "INST_PROBE_HOLD": "120000"}
    run = start_setup(SETUP, pr.vars(), extra_env=hold)
    got = box("Installation de Parlora v3.1.0", "yes")
    assert got == {"caption": "Installation de Parlora v3.1.0", "text": WELCOME_TEXT,
                   "buttons": [IDYES, IDNO], "icon": "question"}, got
    got = box("Installation terminée", "none")
    assert got == {"caption": "Installation terminée", "text": INSTALL_END_TEXT,
                   "buttons": [IDYES, IDNO], "icon": "information"}, got
    check_installed(pr, SETUP)
    # What Yes starts is the installed Parlora.exe: a stand-in that records how it was started.
    shutil.copyfile(PROBE, pr.install / "Parlora.exe")
    box("Installation terminée", "yes")
    assert run.wait(30) == 0, "the installer did not end while the started program runs"
    wait_for(record.exists, 15, "the installed program was not started")
    lines = record.read_text(encoding="utf-8").splitlines()
    assert len(lines) == 1, lines
    started = json.loads(lines[0])
    win_inst = h.win_path(pr.install)
    exe = f"{win_inst}\\Parlora.exe"
    # The program alone, no arguments (quoted only when the path needs it).
    assert started["command_line"] in (exe, f'"{exe}"'), started
    assert started["work_dir"] == win_inst, started
    assert "parlora.exe" in running_images()

    h.step("interactive uninstall answered No changes nothing")
    un = start_setup(pr.install / "uninstall.exe", pr.vars(), "/uninstall")
    got = box("Désinstallation de Parlora", "no")
    assert got == {"caption": "Désinstallation de Parlora",
                   "text": "Êtes-vous sûr de vouloir désinstaller Parlora ?",
                   "buttons": [IDYES, IDNO], "icon": "question"}, got
    assert un.wait(30) == 0
    assert pr.desktop_lnk.exists() and probe("reg", ENTRY) is not None and "parlora.exe" in running_images()

    h.step("interactive uninstall: Yes ends the program; the folder goes only after the closing box")
    un = start_setup(pr.install / "uninstall.exe", pr.vars(), "/U")
    box("Désinstallation de Parlora", "yes")
    got = box("Désinstallation", "none")
    assert got == {"caption": "Désinstallation", "text": "Parlora a été désinstallé avec succès.",
                   "buttons": [IDOK], "icon": "information"}, got
    assert "parlora.exe" not in running_images(), "the running program was not ended"
    assert not pr.desktop_lnk.exists() and not pr.menu_lnk.exists()
    assert probe("reg", ENTRY) is None
    time.sleep(2.5)  # longer than the removal's delay: it must not have started yet
    assert sorted(os.listdir(pr.install)) == ["Parlora.exe", "parlora.ico", "uninstall.exe"], \
        "the removal started while the box was open"
    box("Désinstallation", "ok")
    assert un.wait(30) == 0
    check_uninstalled(pr)


def tools_from_the_system_folder(tmp):
    h.step("look-alike reg, taskkill and cmd beside the installer and in its working folder never run")
    pr = Profile(tmp / "lookalikes")
    download = tmp / "Downloads"
    download.mkdir()
    setup = download / "parlora_setup.exe"
    shutil.copyfile(SETUP, setup)
    record = tmp / "lookalikes.json"
    fakes = ("reg.exe", "taskkill.exe", "cmd.exe")
    for name in fakes:
        shutil.copyfile(PROBE, download / name)
    trap = {"INST_PROBE_RECORD": h.win_path(record)}
    assert run_setup(setup, pr.vars(), "/s", extra_env=trap, cwd=download) == {"exit": 0}
    check_installed(pr, setup)  # the real reg wrote the entry
    for name in fakes:
        shutil.copyfile(PROBE, pr.install / name)
    assert run_setup(pr.install / "uninstall.exe", pr.vars(), "/s", "/u", extra_env=trap,
                     cwd=pr.install) == {"exit": 0}
    check_uninstalled(pr)  # the real cmd removed the folder, look-alikes and all
    assert not record.exists(), record.read_text(encoding="utf-8")


def reported_failures(tmp):
    cases = [
        ("the install folder cannot be created (Programs is a file)",
         lambda pr: (pr.local / "Programs").write_text("x"),
         "Impossible de créer le dossier d'installation :\n"),
        ("Parlora.exe cannot be written (a folder of that name)",
         lambda pr: (pr.install / "Parlora.exe").mkdir(parents=True),
         "Impossible d'écrire Parlora.exe :\n"),
    ]
    for i, (what, breakit, prefix) in enumerate(cases):
        for silent in (False, True):
            h.step(f"{what}, {'silent' if silent else 'interactive'}")
            pr = Profile(tmp / f"fail{i}{int(silent)}")
            breakit(pr)
            if silent:
                assert run_setup(SETUP, pr.vars(), "/s") == {"exit": 0}
            else:
                run = start_setup(SETUP, pr.vars())
                box("Installation de Parlora v3.1.0", "yes")
                got = box("Erreur d'installation", "ok")
                assert got["buttons"] == [IDOK] and got["icon"] == "warning", got
                assert got["text"].startswith(prefix), got
                assert re.search(r"\S \(os error \d+\)$", got["text"]), got
                assert run.wait(30) == 0
            # Nothing after the failure: no icon, no uninstaller, no shortcuts, no entry.
            assert not (pr.install / "parlora.ico").exists() and not (pr.install / "uninstall.exe").exists()
            assert not pr.desktop_lnk.exists() and not pr.menu_lnk.exists()
            assert probe("reg", ENTRY) is None


INCOMPLETE = "Parlora.exe a été installé, mais l'installation est incomplète :\n\n- "


def failures_after_parlora_exe(tmp):
    h.step("uninstall.exe cannot be written (a folder of that name), interactive: error box, status 1")
    pr = Profile(tmp / "nouninst")
    (pr.install / "uninstall.exe").mkdir(parents=True)
    run = start_setup(SETUP, pr.vars())
    box("Installation de Parlora v3.1.0", "yes")
    got = box("Erreur d'installation", "ok")
    assert got["buttons"] == [IDOK] and got["icon"] == "warning", got
    lines = got["text"].split("\n- ")
    assert got["text"].startswith(INCOMPLETE), got
    assert re.fullmatch(r"copie de uninstall\.exe : \S.* \(os error \d+\)", lines[1]), lines
    assert lines[2].startswith("entrée de désinstallation : non créée, faute de uninstall.exe"), lines
    assert run.wait(30) == 0 and json.loads(run.stdout.strip().splitlines()[-1]) == {"exit": 1}, run.stdout
    assert same_bytes(pr.install / "Parlora.exe", MAIN_EXE)
    assert pr.desktop_lnk.exists() and pr.menu_lnk.exists()
    assert probe("reg", ENTRY) is None, "an uninstall entry naming a missing uninstaller"
    assert "parlora.exe" not in running_images(), "the program was offered and started anyway"
    h.step("the same, silent: no box, status 1")
    assert run_setup(SETUP, pr.vars(), "/s") == {"exit": 1}
    assert probe("reg", ENTRY) is None

    h.step("a desktop shortcut that cannot be made (no Desktop folder), silent: status 1")
    pr = Profile(tmp / "nodesktop")
    (pr.home / "Desktop").rmdir()
    assert run_setup(SETUP, pr.vars(), "/s") == {"exit": 1}
    assert pr.menu_lnk.exists() and (pr.install / "uninstall.exe").exists()
    check_entry(h.win_path(pr.install))  # the rest of the work was done
    assert run_setup(pr.install / "uninstall.exe", pr.vars(), "/u", "/s") == {"exit": 0}
    check_uninstalled(pr)



def interrupted_write(tmp):
    h.step("an install cut short while it writes Parlora.exe leaves the installed one intact")
    pr = Profile(tmp / "cut")
    assert run_setup(SETUP, pr.vars(), "/s") == {"exit": 0}
    working = pr.install / "Parlora.exe"
    shutil.copyfile(PROBE, working)  # the copy that works today, whatever its version
    before = working.read_bytes()
    assert len(before) < 3 * 1024 * 1024 < MAIN_EXE.stat().st_size
    cut = run_setup(SETUP, pr.vars(), "/s", max_file_bytes=3 * 1024 * 1024)  # dies writing Parlora.exe
    h.step(f"cut install: {cut}")
    assert working.read_bytes() == before, f"Parlora.exe is now {working.stat().st_size} bytes"
    h.step("the next install replaces it whole and leaves no temporary file")
    assert run_setup(SETUP, pr.vars(), "/s") == {"exit": 0}
    check_installed(pr, SETUP)


def missing_variables(tmp):
    for how, value in (("unset", None), ("empty", "")):
        h.step(f"LOCALAPPDATA, APPDATA and USERPROFILE {how}: the shell's profile folder, never Public")
        missing = {"LOCALAPPDATA": value, "APPDATA": value, "USERPROFILE": value}
        assert run_setup(SETUP, missing, "/s") == {"exit": 0}
        prof = P.profile
        inst = prof / "AppData" / "Local" / "Programs" / "Parlora"
        menu_lnk = prof / "AppData" / "Roaming" / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Parlora.lnk"
        desktop_lnk = prof / "Desktop" / "Parlora.lnk"
        assert sorted(os.listdir(inst)) == ["Parlora.exe", "parlora.ico", "uninstall.exe"]
        win_inst = f"C:\\users\\{P.user}\\AppData\\Local\\Programs\\Parlora"
        for lnk in (desktop_lnk, menu_lnk):
            got = probe("lnk", h.win_path(lnk))
            assert got["target"].lower() == (win_inst + "\\Parlora.exe").lower(), got
        public = P.dir / "drive_c" / "users" / "Public"
        assert not list(public.rglob("Parlora*")), "something was written under Public"
        entry = {n: d for n, _, d in probe("reg", ENTRY)}
        assert entry["InstallLocation"].lower() == win_inst.lower(), entry

        h.step(f"and the silent uninstall with them {how}")
        assert run_setup(h.win_path(inst / "uninstall.exe"), missing, "/s", "/u") == {"exit": 0}
        assert not desktop_lnk.exists() and not menu_lnk.exists() and probe("reg", ENTRY) is None
        wait_for(lambda: not inst.exists(), 8, "install folder still there")


def main():
    global P
    for f in (SETUP, MAIN_EXE, PROBE):
        assert f.exists(), f"{f} not built"
    check_icon_file(ICON)
    tmp = h.temp_dir("installer")
    # The committed icon is the generator's output, byte for byte.
    subprocess.run([sys.executable, h.source_path("tools", "make_program_icon.py"), str(tmp / "icon.ico")], check=True)
    assert same_bytes(tmp / "icon.ico", ICON), "installer/parlora.ico is not what tools/make_program_icon.py draws"
    h.step("private Wine prefix")
    P = Prefix()
    cases = [silent_install_twice_and_uninstall, awkward_paths, near_miss_options,
             interactive_install_and_uninstall, tools_from_the_system_folder, reported_failures,
             failures_after_parlora_exe, interrupted_write, missing_variables]
    only = os.environ.get("INSTALLER_CASES")  # a comma-separated subset, while working on one
    try:
        for case in cases:
            if not only or case.__name__ in only.split(","):
                case(tmp)
    finally:
        P.close()


h.main(main, timeout=240)
