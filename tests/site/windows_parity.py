#!/usr/bin/env python3
"""Runs mirrowin-cli.exe under Wine and the Linux mirrowin-cli against the same local test
site, scenario by scenario, and checks that both end with the same exit status, write the same
files byte for byte (the CSV file, the report but for its times), send the same requests (path,
query and user agent, in order) and tell the same lines on standard error (elapsed times and
the network library's own words aside).

    windows_parity.py --linux build/mirrowin-cli --windows build-windows/mirrowin-cli.exe
                      --wine-test cmake/wine-test --prefix build-windows/wine-prefix
                      [--keep DIR] [--only NAME]

Each program meets a fresh site of its own, started with the same arguments on 127.0.0.1 and
addressed as https://localhost:<port> (WinINet checks the certificate's name), and runs in a
folder of its own under the same relative file names, so that its messages and its report name
the same files. The sites' addresses, which differ, are replaced by BASE before comparing. The
Windows program runs through cmake/wine-test in the build's Wine prefix, in the locale a
scenario names (C.UTF-8, Wine's code page 1252, unless it says otherwise). The two programs of a
scenario run side by side. Exit status 0 when every scenario agrees, 1 otherwise.
"""

import argparse
import json
import os
import re
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
PAGES = os.path.join(ROOT, "tests", "pages")
SITE = os.path.join(HERE, "test_site.py")
RUN_TIMEOUT = 120
INTERRUPT_DELAY = 0.5


def site_pages(*folders):
    args = []
    for folder in folders:
        args += ["--pages", os.path.join(PAGES, folder)]
    return args


# Each scenario: the site's arguments (None: no site at all), then its steps, each a run of the
# program: its arguments after the common ones, and what happens to it.
#   ("run", ARGS)                  runs to its end
#   ("interrupt", ARGS, ROWS)      Ctrl-C once the file holds ROWS rows
#   ("kill", ARGS, ROWS)           SIGKILL once the file holds ROWS rows
# A scenario may name files to put in the program's folder first ("earlier") and the locale
# of the Windows program ("locale").
OUT = ["-o", "out.csv"]
SCENARIOS = [
    {"name": "three prefectures", "site": site_pages("site"),
     "steps": [("run", OUT + ["1", "26", "47"])]},
    {"name": "list pages", "site": site_pages("paging", "site"),
     "steps": [("run", OUT + ["14", "26", "27", "28", "30"])]},
    {"name": "failing list page", "site": site_pages("paging", "site"),
     "steps": [("run", OUT + ["29", "30"])]},
    {"name": "fault pages",
     "site": site_pages("site") + ["--synthetic", "8", "--fault", "2=zeros", "--fault", "3=badeuc",
                                   "--fault", "4=404", "--fault", "5=empty", "--fault", "6=500once",
                                   "--fault", "7=500"],
     "steps": [("run", OUT + ["1", "2"])]},
    {"name": "no rows", "site": site_pages("site"), "steps": [("run", OUT + ["13"])]},
    {"name": "unreachable site", "site": None, "earlier": {"out.csv": b"earlier\r\n"},
     "steps": [("run", OUT + ["1"])]},
    {"name": "Ctrl-C", "site": site_pages("site") + ["--synthetic", "20", "--slow-stations", "3000"],
     "steps": [("interrupt", OUT + ["1"], 2)]},
    {"name": "SIGKILL, then --resume",
     "site": site_pages("site") + ["--synthetic", "12", "--slow-stations", "300"],
     "steps": [("kill", OUT + ["1"], 4), ("run", OUT + ["--resume", "1"])]},
    {"name": "short outage",
     "site": site_pages("site") + ["--synthetic", "20", "--outage", "9:18r"],
     "steps": [("run", OUT + ["1"])]},
    {"name": "utf-8", "site": site_pages("site"),
     "steps": [("run", OUT + ["--encoding", "utf-8", "1", "26", "47"])]},
    {"name": "report", "site": site_pages("site"),
     "steps": [("run", OUT + ["--report", "report.json", "1", "26", "47"])]},
    # A prefecture by its name and the default file name 郵便局一覧.csv, under a Western and a
    # Japanese code page.
    {"name": "京都府, code page 1252", "site": site_pages("site"),
     "steps": [("run", ["京都府"])]},
    {"name": "京都府, code page 932", "site": site_pages("site"), "locale": "ja_JP.UTF-8",
     "steps": [("run", ["京都府"])]},
]


class Site:
    """A test site of its own for one program, stopped when the program is done with it."""

    def __init__(self, args, cert_dir):
        self.process = subprocess.Popen(
            [sys.executable, SITE, "--cert-dir", cert_dir, "--localhost"] + args,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        line = self.process.stdout.readline()
        if not line.startswith(b"PORT "):
            self.process.kill()
            raise SystemExit(f"windows_parity.py: the test site did not start ({line!r})")
        self.base = f"https://localhost:{int(line.split()[1])}"
        self.context = ssl.create_default_context(cafile=os.path.join(cert_dir, "cert.pem"))

    def log(self):
        with urllib.request.urlopen(self.base + "/_log", context=self.context) as answer:
            return [line.split(b"\t")[:2] for line in answer.read().splitlines()]

    def stop(self):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def rows_in(path):
    try:
        with open(path, "rb") as f:
            return f.read().count(b"\r\n") - 1
    except OSError:
        return -1


class Program:
    def __init__(self, name, command, env=None):
        self.name = name
        self.command = command
        self.env = env or {}

    def run_step(self, step, base, folder):
        kind, args = step[0], step[1]
        common = ["--base-url", base, "--cacert", "cert.pem", "--pause-scale", "0",
                  "--outage-wait", "1", "--connect-timeout", "5"]
        with open(os.path.join(folder, "stderr.txt"), "wb") as stderr:
            process = subprocess.Popen(self.command + common + args, cwd=folder,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=stderr, env={**os.environ, **self.env})
            if kind in ("interrupt", "kill"):
                deadline = time.monotonic() + RUN_TIMEOUT
                while rows_in(os.path.join(folder, "out.csv")) < step[2]:
                    if process.poll() is not None or time.monotonic() > deadline:
                        break
                    time.sleep(0.02)
                if kind == "interrupt":
                    # Into the next office's slow station list, whichever program is quicker to
                    # ask for its detail page, or to take the signal (Wine hands it on later).
                    time.sleep(INTERRUPT_DELAY)
                process.send_signal(signal.SIGINT if kind == "interrupt" else signal.SIGKILL)
            try:
                status = process.wait(timeout=RUN_TIMEOUT)
            except subprocess.TimeoutExpired:
                process.kill()
                status = "hung"
        with open(os.path.join(folder, "stderr.txt"), "rb") as f:
            text = f.read()
        return status, text

    def run(self, scenario, folder, cert_dir):
        os.makedirs(folder)
        shutil.copy(os.path.join(cert_dir, "cert.pem"), folder)
        for name, content in scenario.get("earlier", {}).items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(content)
        site = Site(scenario["site"], cert_dir) if scenario["site"] is not None else None
        base = site.base if site else f"https://localhost:{closed_port()}"
        result = {"statuses": [], "stderr": [], "requests": []}
        try:
            for step in scenario["steps"]:
                before = len(site.log()) if site else 0
                status, text = self.run_step(step, base, folder)
                result["statuses"].append(status)
                # A killed program's lines and requests end wherever the kill found it.
                if step[0] == "kill":
                    continue
                result["stderr"].append(normalized(text, base))
                if site:
                    result["requests"] += [[field.replace(base.encode(), b"BASE")
                                            for field in entry] for entry in site.log()[before:]]
        finally:
            if site:
                site.stop()
        result["files"] = files_of(folder, base)
        return result


def normalized(text, base):
    text = text.replace(b"\r\n", b"\n").replace(base.encode(), b"BASE")
    text = re.sub(rb"\b\d+:\d\d:\d\d\b", b"T", text)
    # The network library's words for why the site could not be reached are its own.
    return re.sub(rb"(the site could not be reached: ).*", rb"\1REASON", text)


def files_of(folder, base):
    files = {}
    for name in sorted(os.listdir(folder)):
        if name in ("stderr.txt", "cert.pem"):
            continue
        with open(os.path.join(folder, name), "rb") as f:
            content = f.read().replace(base.encode(), b"BASE")
        if name == "report.json":
            report = json.loads(content)
            for key in ("started", "ended", "seconds"):
                report["run"][key] = "TIME"
            content = json.dumps(report, ensure_ascii=False, indent=1).encode()
        files[name] = content
    return files


def compare(scenario, linux, windows):
    differences = []
    for key in ("statuses", "files", "requests", "stderr"):
        if linux[key] != windows[key]:
            differences.append(key)
    return differences


def show_difference(key, linux, windows):
    print(f"    {key}: Linux {summary(linux[key])}")
    print(f"    {key}: Windows {summary(windows[key])}")


def summary(value):
    text = repr(value)
    return text if len(text) < 400 else text[:400] + "..."


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--linux", required=True)
    parser.add_argument("--windows", required=True)
    parser.add_argument("--wine-test", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--keep")
    parser.add_argument("--only")
    args = parser.parse_args()
    work = args.keep or tempfile.mkdtemp(prefix="mirrowin-parity-")
    os.makedirs(work, exist_ok=True)
    cert_dir = os.path.join(work, "certs")
    Site(site_pages("site"), cert_dir).stop()  # makes the certificate once, before two sites race to make it
    same = True
    try:
        for number, scenario in enumerate(SCENARIOS):
            if args.only and args.only != scenario["name"]:
                continue
            linux = Program("linux", [os.path.abspath(args.linux)])
            windows = Program("windows", [os.path.abspath(args.wine_test),
                                          os.path.abspath(args.prefix),
                                          os.path.abspath(args.windows)],
                              {"MIRROWIN_WINE_LOCALE": scenario.get("locale", "C.UTF-8")})
            results = {}

            def run(program):
                folder = os.path.join(work, f"{number:02d}-{program.name}")
                results[program.name] = program.run(scenario, folder, cert_dir)

            started = time.monotonic()
            threads = [threading.Thread(target=run, args=(p,)) for p in (linux, windows)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            if len(results) != 2:
                raise SystemExit(f"windows_parity.py: {scenario['name']} did not run")
            differences = compare(scenario, results["linux"], results["windows"])
            statuses = "/".join(str(s) for s in results["linux"]["statuses"])
            print(f"{scenario['name']:32} exit {statuses:8} "
                  f"{'same' if not differences else 'DIFFERENT: ' + ', '.join(differences)}"
                  f"  ({time.monotonic() - started:.1f} s)", flush=True)
            for key in differences:
                show_difference(key, results["linux"], results["windows"])
            same = same and not differences
        return 0 if same else 1
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
