#!/usr/bin/env python3
"""Drives mirrowin.exe under Wine as a user does: on an X server of its own (Xvfb, no TCP),
in a Wine prefix of its own, against a local test site, with keys sent by xdotool.

    drive_window.py --build BUILD --work DIR SCENARIO [--screenshot PNG] [--installer EXE]

BUILD is the windows preset's build folder (mirrowin.exe, mirrowin-cli.exe and
tests/window_text_probe.exe in it); DIR is the scenario's own folder, made anew. Scenarios:

  keys       A whole run as a first start (all 47 prefectures ticked), on a Western system
             (code page 1252): a second copy started meanwhile ends with 1; Alt+R, a path typed
             into the save dialog, Return; the run against the test site (2 offices a
             prefecture); the completion question 処理確認, plain, answered with Return (No);
             Alt+F4 ends the program with 0. post.ini beside mirrowin.exe ticks all 47, nothing
             else is left beside it or in the temporary folder, and the file is byte for byte
             what mirrowin-cli.exe writes for the same site.
  missed     A run of 大阪府, 兵庫県 and 奈良県 (ticked in post.ini) whose lists give fewer
             offices than the site reports, on a Japanese system: the save dialog's own name
             郵便局一覧.csv taken with Return; the completion question names each of them with
             "reported / got" and why, then asks; the file is mirrowin-cli.exe's.
             --screenshot keeps the screen with the question open.
  installer  The installer (--installer EXE, else one that scripts/package-windows makes of
             BUILD's programs) installs silently (/S) under %LOCALAPPDATA%\\Programs\\Mirrowin
             with a Start-menu shortcut and an entry among the user's installed programs; the
             installed program starts and, closed with Alt+F4, keeps its selection in
             %APPDATA%\\Mirrowin\\post.ini; the uninstaller (/S) removes the program, the
             shortcut and the entry.

Every Wine prefix is a copy (hard links, the registry copied) of a template made once per
locale in BUILD/wine-gui/: Wine's own fonts listed (Debian's Wine does not find them by itself),
IPA P Gothic linked to the UI fonts so that Japanese text shows, and windows unmanaged, so that
Wine draws their frames and title bars on an X server without a window manager.

Prints one line a check; ends with 0 when all passed, 1 otherwise.
"""

import argparse
import fcntl
import glob
import os
import shutil
import struct
import subprocess
import sys
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
SITE = os.path.join(ROOT, "tests", "site", "test_site.py")
PAGES = os.path.join(ROOT, "tests", "pages")
SYSTEM_PYTHON = "/usr/bin/python3"  # with python3-xlib, for the screenshot

# The locale Wine runs in: its ANSI code page (1252, 932) comes from it, and the encoding of
# Linux file names, which must be UTF-8 for a Japanese name to reach the disk.
LOCALES = {"en": "C.UTF-8", "ja": "ja_JP.UTF-8"}
SAVE_DIALOG = "取得情報の保存先を指定してください"
DONE = "処理確認"
DONE_TEXT = "情報の取得が完了しました。\n保存したファイルを開きますか？"


class Failed(Exception):
    pass


FAILURES = []


def check(ok, what, detail=""):
    print(("PASS " if ok else "FAIL ") + what + (f": {detail}" if detail and not ok else ""),
          flush=True)
    if not ok:
        FAILURES.append(what)
    return ok


# Where a failed step leaves the screen and the boxes it showed, for the reader of the failure.
EVIDENCE = {}


def require(ok, what, detail=""):
    if not check(ok, what, detail):
        desk = EVIDENCE.get("desk")
        if desk:
            desk.screenshot(os.path.join(EVIDENCE["work"], "failure.png"))
            print(f"     boxes shown: {desk.boxes()}", flush=True)
        raise Failed(what)


def windows_path(path):
    """The path as a program under Wine sees it: Wine's drive Z: is the root of Linux."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wait_for(condition, seconds, step=0.1):
    end = time.monotonic() + seconds
    while True:
        value = condition()
        if value or time.monotonic() > end:
            return value
        time.sleep(step)


# ---- The X server ------------------------------------------------------------------------------

class XServer:
    def __init__(self, work):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-nolisten", "tcp", "-screen", "0", "1024x768x24"],
            pass_fds=(write,), stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(work, "xvfb.log"), "w"))
        os.close(write)
        number = b""
        with os.fdopen(read, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip().isdigit():
            self.stop()
            raise Failed("Xvfb did not start")
        self.display = ":" + number.strip().decode()

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


# ---- Wine ---------------------------------------------------------------------------------------

def font_link_commands():
    """The registry settings of a prefix that shows Japanese and draws its own frames."""
    fonts = "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts"
    links = "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink"
    commands = [["reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed", "/d", "N",
                 "/f"]]
    for name, file in (("Marlett", "marlett.ttf"), ("Tahoma", "tahoma.ttf"),
                       ("Tahoma Bold", "tahomabd.ttf")):
        if os.path.exists(os.path.join("/usr/share/wine/fonts", file)):
            commands.append(["reg", "add", fonts, "/v", f"{name} (TrueType)", "/d",
                             "Z:\\usr\\share\\wine\\fonts\\" + file, "/f"])
    for face in ("Tahoma", "Tahoma Bold", "Microsoft Sans Serif", "MS Sans Serif", "System"):
        commands.append(["reg", "add", links, "/v", face, "/t", "REG_MULTI_SZ", "/d",
                         "ipagp.ttf,IPAPGothic", "/f"])
    # A Japanese system's own UI fonts, which the prefix does not have.
    for face in ("MS UI Gothic", "MS PGothic", "Meiryo UI", "Yu Gothic UI"):
        commands.append(["reg", "add", "HKCU\\Software\\Wine\\Fonts\\Replacements", "/v", face,
                         "/d", "IPAPGothic", "/f"])
    return commands


def locale_path(build, name):
    """A folder that holds the locale name, made with localedef where the system lacks it."""
    folder = os.path.join(build, "wine-gui", "locales")
    if name == "C.UTF-8" or os.path.exists(os.path.join(folder, name, "LC_CTYPE")):
        return folder
    os.makedirs(folder, exist_ok=True)
    with open(folder + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.exists(os.path.join(folder, name, "LC_CTYPE")):
            subprocess.run(["localedef", "-i", name.split(".")[0], "-f", "UTF-8",
                            os.path.join(folder, name)], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    return folder


class Wine:
    def __init__(self, build, work, locale, display=None):
        self.prefix = os.path.join(work, "prefix")
        self.env = dict(os.environ)
        self.env.update(WINEPREFIX=self.prefix, WINEDEBUG="-all", LANG=LOCALES[locale],
                        LC_ALL=LOCALES[locale], LOCPATH=locale_path(build, LOCALES[locale]),
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        self.env.pop("WAYLAND_DISPLAY", None)
        if display:
            self.env["DISPLAY"] = display
        else:
            self.env.pop("DISPLAY", None)
        template = self.template(build, locale)
        subprocess.run(["cp", "-al", template, self.prefix], check=True)
        # The registry is written back by Wine: each prefix has its own.
        for reg in glob.glob(os.path.join(template, "*.reg")):
            target = os.path.join(self.prefix, os.path.basename(reg))
            os.unlink(target)
            shutil.copy2(reg, target)

    def template(self, build, locale):
        template = os.path.join(build, "wine-gui", locale)
        ready = os.path.join(template, ".mirrowin-gui-ready")
        os.makedirs(os.path.dirname(template), exist_ok=True)
        with open(template + ".lock", "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            if not os.path.exists(ready):
                shutil.rmtree(template, ignore_errors=True)
                env = dict(self.env, WINEPREFIX=template)
                env.pop("DISPLAY", None)
                subprocess.run(["wineboot", "--init"], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, check=True)
                for command in font_link_commands():
                    subprocess.run(["wine"] + command, env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, check=True)
                subprocess.run(["wineserver", "--wait"], env=env)
                open(ready, "w").close()
        return template

    def start(self, *command, cwd=None, log=None):
        return subprocess.Popen(["wine", *command], env=self.env, cwd=cwd,
                                stdin=subprocess.DEVNULL, stdout=log or subprocess.DEVNULL,
                                stderr=subprocess.STDOUT if log else subprocess.DEVNULL)

    def run(self, *command, cwd=None, timeout=120):
        return subprocess.run(["wine", *command], env=self.env, cwd=cwd, capture_output=True,
                              timeout=timeout)

    def user_folder(self, *parts):
        found = glob.glob(os.path.join(self.prefix, "drive_c", "users", "*", *parts))
        users = [f for f in found if "/users/Public/" not in f]
        return users[0] if users else None

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "--wait"], env=self.env, stderr=subprocess.DEVNULL)


# ---- The test site ------------------------------------------------------------------------------

class TestSite:
    def __init__(self, work, pages, synthetic=None):
        command = [sys.executable, SITE, "--cert-dir", os.path.join(work, "cert"), "--localhost"]
        for folder in pages:
            command += ["--pages", os.path.join(PAGES, folder)]
        if synthetic:
            command += ["--synthetic", str(synthetic)]
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=open(os.path.join(work, "site.log"), "w"))
        line = self.process.stdout.readline().decode()
        if not line.startswith("PORT "):
            self.stop()
            raise Failed("the test site did not start")
        self.options = ["--base-url", f"https://localhost:{int(line.split()[1])}",
                        "--cacert", windows_path(os.path.join(work, "cert", "cert.pem")),
                        "--pause-scale", "0"]

    def stop(self):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


# ---- The user's hands and eyes ------------------------------------------------------------------

class Desk:
    def __init__(self, display, wine, build):
        EVIDENCE["desk"] = self
        self.env = dict(os.environ, DISPLAY=display)
        self.wine = wine
        self.probe = os.path.join(build, "tests", "window_text_probe.exe")

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True)

    def windows(self, title):
        """The visible X windows whose title is exactly title. Their titles are read as UTF-8
        (_NET_WM_NAME): xdotool's own search cannot match Japanese where the locale Wine runs
        in is not installed."""
        listed = self.xdotool("search", "--onlyvisible", "--name", "")
        return [window for window in listed.stdout.split()
                if self.xdotool("getwindowname", window).stdout.rstrip("\n") == title]

    def window(self, title, seconds):
        """The window whose title is exactly title, once it shows."""
        return wait_for(lambda: next(iter(self.windows(title)), None), seconds, 0.2)

    def gone(self, title, seconds):
        return wait_for(lambda: not self.windows(title), seconds, 0.2)

    def count(self, title):
        return len(self.windows(title))

    def keys(self, window, *keys):
        self.xdotool("windowfocus", "--sync", window)
        time.sleep(0.2)
        self.xdotool("key", "--clearmodifiers", *keys)

    def type(self, window, text):
        self.xdotool("windowfocus", "--sync", window)
        self.xdotool("type", "--delay", "20", text)

    def boxes(self):
        """{title: text} of the boxes Wine shows now, as the probe reads them."""
        out = self.wine.run(self.probe, timeout=60).stdout.decode("utf-8", "replace")
        boxes = {}
        for record in out.split("\x1e"):
            if "\x1f" in record:
                title, text = record.split("\x1f", 1)
                boxes[title] = text.replace("\r\n", "\n")
        return boxes

    def screenshot(self, path):
        """The part of the screen the program's windows cover, as PNG."""
        left, top, right, bottom = 1 << 30, 1 << 30, 0, 0
        for window in self.xdotool("search", "--onlyvisible", "--name", "").stdout.split():
            if not self.xdotool("getwindowname", window).stdout.strip():
                continue
            shape = dict(line.split("=", 1) for line in
                         self.xdotool("getwindowgeometry", "--shell", window).stdout.split())
            x, y, w, h = (int(shape[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
            left, top = min(left, x), min(top, y)
            right, bottom = max(right, x + w), max(bottom, y + h)
        if right <= left or bottom <= top:
            left, top, right, bottom = 0, 0, 1024, 768
        code = SHOT.replace("@PATH@", repr(os.path.abspath(path))).replace(
            "@AREA@", repr((left, top, right - left, bottom - top)))
        result = subprocess.run([SYSTEM_PYTHON, "-c", code], env=self.env, capture_output=True,
                                text=True)
        check(result.returncode == 0, f"screenshot {path}", result.stderr.strip())


# A part of the screen as PNG, through python3-xlib.
SHOT = r'''
import struct, zlib
from Xlib import X, display
d = display.Display()
root = d.screen().root
left, top, width, height = @AREA@
data = root.get_image(left, top, width, height, X.ZPixmap, 0xFFFFFFFF).data
stride = len(data) // height
rows = bytearray()
for y in range(height):
    pixels = data[y * stride:y * stride + width * 4]
    rgb = bytearray(width * 3)
    rgb[0::3], rgb[1::3], rgb[2::3] = pixels[2::4], pixels[1::4], pixels[0::4]
    rows += b"\0" + rgb
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
with open(@PATH@, "wb") as out:
    out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2,
              0, 0, 0)) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))
'''


# ---- The steps the scenarios share -------------------------------------------------------------

def start_window(wine, desk, exe, site, cwd, work):
    log = open(os.path.join(work, "window.log"), "wb")
    window = wine.start(exe, *site.options, cwd=cwd, log=log)
    main = desk.window("Mirrowin", 60)
    require(main is not None, "the window 'Mirrowin' shows")
    return window, main


def close_window(desk, window, main):
    desk.keys(main, "alt+F4")
    try:
        status = window.wait(timeout=30)
    except subprocess.TimeoutExpired:
        window.kill()
        status = None
    require(status == 0, "Alt+F4 closes the window; mirrowin.exe ends with 0", f"status {status}")


def save_as(desk, dialog, path):
    """The save dialog answered: a path typed (or the name it offers), then Return."""
    if path:
        desk.keys(dialog, "ctrl+a")
        desk.type(dialog, path)
        time.sleep(0.3)
    desk.keys(dialog, "Return")
    if not desk.gone(SAVE_DIALOG, 5):
        # A key typed right after others is at times lost between the X server and Wine.
        desk.keys(dialog, "Return")
    require(desk.gone(SAVE_DIALOG, 10), "Return in the save dialog starts the run")


def answer_completion(desk, seconds, screenshot=None):
    box = desk.window(DONE, seconds)
    require(box is not None, f"the run ends with the question {DONE}")
    time.sleep(0.5)
    text = desk.boxes().get(DONE)
    if screenshot:
        desk.screenshot(screenshot)
    desk.keys(box, "Return")
    require(desk.gone(DONE, 10), "Return answers it (No: the file is not opened)")
    return text


def same_as_cli(wine, build, site, output, prefectures, work, status=0):
    """status: mirrowin-cli's exit status for the run (7: the file lacks pages)."""
    cli_file = os.path.join(work, "cli.csv")
    result = wine.run(os.path.join(build, "mirrowin-cli.exe"), *site.options, "-q", "-o",
                      windows_path(cli_file), *prefectures)
    if not check(result.returncode == status, "mirrowin-cli.exe against the same site",
                 result.stderr.decode("utf-8", "replace")):
        return
    same = os.path.exists(output) and open(output, "rb").read() == open(cli_file, "rb").read()
    check(same, f"{os.path.basename(output)} is byte for byte mirrowin-cli.exe's file")


def private_folders_left(wine):
    temp = wine.user_folder("AppData", "Local", "Temp") or wine.user_folder("Temp")
    return glob.glob(os.path.join(temp, "mirrowin-*")) if temp else []


# ---- The scenarios ----------------------------------------------------------------------------

def keys(args, x, work):
    wine = Wine(args.build, work, "en", x.display)
    site = TestSite(work, ["site"], synthetic=2)
    try:
        app = os.path.join(work, "app")
        os.makedirs(app)
        exe = shutil.copy(os.path.join(args.build, "mirrowin.exe"), app)
        desk = Desk(x.display, wine, args.build)
        window, main = start_window(wine, desk, exe, site, work, work)

        second = wine.start(exe, cwd=work)
        try:
            status = second.wait(timeout=30)
        except subprocess.TimeoutExpired:
            second.kill()
            status = None
        check(status == 1 and desk.count("Mirrowin") == 1,
              "a second copy shows nothing and ends with 1", f"status {status}")

        desk.keys(main, "alt+r")
        dialog = desk.window(SAVE_DIALOG, 20)
        require(dialog is not None, f"Alt+R opens the save dialog {SAVE_DIALOG}")
        output = os.path.join(work, "out.csv")
        save_as(desk, dialog, windows_path(output))
        text = answer_completion(desk, 180, args.screenshot)
        check(text == DONE_TEXT, "the question says the run is complete, nothing missed",
              repr(text))
        close_window(desk, window, main)

        ini = os.path.join(app, "post.ini")
        check(os.path.exists(ini) and open(ini, "rb").read() ==
              b"[Config]\nArea=" + b"1" * 47 + b"\n", "post.ini beside mirrowin.exe ticks all 47")
        check(sorted(os.listdir(app)) == ["mirrowin.exe", "post.ini"],
              "nothing else is left beside mirrowin.exe", str(os.listdir(app)))
        check(not private_folders_left(wine), "the private temporary folder is gone")
        same_as_cli(wine, args.build, site, output, ["all"], work)
    finally:
        site.stop()
        wine.stop()


def missed(args, x, work):
    wine = Wine(args.build, work, "ja", x.display)
    site = TestSite(work, ["paging", "site"])
    try:
        app = os.path.join(work, "app")
        os.makedirs(app)
        exe = shutil.copy(os.path.join(args.build, "mirrowin.exe"), app)
        # 大阪府, 兵庫県 and 奈良県: the 27th to 29th of the list.
        with open(os.path.join(app, "post.ini"), "wb") as ini:
            ini.write(b"[Config]\r\nArea=" + b"0" * 26 + b"111" + b"0" * 18 + b"\r\n")
        out = os.path.join(work, "out")
        os.makedirs(out)
        desk = Desk(x.display, wine, args.build)
        window, main = start_window(wine, desk, exe, site, out, work)
        desk.keys(main, "alt+r")
        dialog = desk.window(SAVE_DIALOG, 20)
        require(dialog is not None, f"Alt+R opens the save dialog {SAVE_DIALOG}")
        save_as(desk, dialog, None)
        text = answer_completion(desk, 120, args.screenshot) or ""
        for line in ("大阪府 : サイトの件数 4 件 / 処理 2 件", "兵庫県 : サイトの件数 6 件 / 処理 4 件",
                     "奈良県 : サイトの件数 4 件 / 処理 2 件"):
            check(line in text, f"the question names {line}", text)
        check(text.startswith("情報の取得が完了しました。") and
              text.endswith("保存したファイルを開きますか？"),
              "it tells what was missed, then asks", text)
        close_window(desk, window, main)
        output = os.path.join(out, "郵便局一覧.csv")
        check(os.path.exists(output), "the run wrote the name the dialog offered, 郵便局一覧.csv")
        # 奈良県's list lacks a page that could not be fetched.
        same_as_cli(wine, args.build, site, output, ["27", "28", "29"], work, status=7)
    finally:
        site.stop()
        wine.stop()


def installer(args, x, work):
    if not args.installer:
        # The build's own programs, packed by the script that makes the download.
        args.installer = os.path.join(work, "Mirrowin-setup.exe")
        made = subprocess.run([os.path.join(ROOT, "scripts", "package-windows"),
                               "--installer-from", args.build, "--output", args.installer],
                              cwd=ROOT, capture_output=True, text=True)
        require(made.returncode == 0, "scripts/package-windows makes the installer",
                made.stdout + made.stderr)
    require(os.path.exists(args.installer), "the installer is there")
    wine = Wine(args.build, work, "en", x.display)
    site = TestSite(work, ["site"], synthetic=1)
    try:
        result = wine.run(args.installer, "/S", timeout=120)
        require(result.returncode == 0, "the installer installs silently (/S)",
                f"status {result.returncode}")
        home = wine.user_folder("AppData", "Local", "Programs", "Mirrowin")
        require(home is not None and os.path.exists(os.path.join(home, "mirrowin.exe")),
                "mirrowin.exe is in %LOCALAPPDATA%\\Programs\\Mirrowin")
        check(os.path.exists(os.path.join(home, "uninstall.exe")), "so is its uninstaller")
        menu = wine.user_folder("AppData", "Roaming", "Microsoft", "Windows", "Start Menu",
                                "Programs")
        shortcut = os.path.join(menu or "", "Mirrowin.lnk")
        check(os.path.exists(shortcut), "a Start-menu shortcut Mirrowin")
        key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Mirrowin"
        entry = wine.run("reg", "query", key).stdout.decode("utf-8", "replace")
        check("DisplayName" in entry and "UninstallString" in entry,
              "an entry among the user's installed programs", entry)

        desk = Desk(x.display, wine, args.build)
        window, main = start_window(wine, desk, os.path.join(home, "mirrowin.exe"), site, work,
                                    work)
        close_window(desk, window, main)
        ini = wine.user_folder("AppData", "Roaming", "Mirrowin", "post.ini")
        check(ini is not None and open(ini, "rb").read() == b"[Config]\nArea=" + b"1" * 47 + b"\n",
              "the installed copy keeps post.ini in %APPDATA%\\Mirrowin")
        check(not os.path.exists(os.path.join(home, "post.ini")),
              "and writes nothing beside itself")

        result = wine.run(os.path.join(home, "uninstall.exe"), "/S", timeout=120)
        # The uninstaller runs on from a copy of itself in the temporary folder.
        subprocess.run(["wineserver", "--wait"], env=wine.env, timeout=120)
        check(result.returncode == 0 and not os.path.exists(home),
              "the uninstaller (/S) removes the program's folder")
        check(not os.path.exists(shortcut), "and the shortcut")
        gone = wine.run("reg", "query", key)
        check(gone.returncode != 0, "and the entry among the installed programs")
    finally:
        site.stop()
        wine.stop()


SCENARIOS = {"keys": keys, "missed": missed, "installer": installer}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--screenshot")
    parser.add_argument("--installer")
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    EVIDENCE["work"] = work
    x = XServer(work)
    try:
        SCENARIOS[args.scenario](args, x, work)
    except Failed:
        pass
    except subprocess.TimeoutExpired as e:
        check(False, "a step ended in time", str(e))
    finally:
        x.stop()
    if FAILURES:
        print(f"{len(FAILURES)} check(s) failed; the scenario's files are in {work}")
        return 1
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
