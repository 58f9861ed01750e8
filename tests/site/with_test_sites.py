#!/usr/bin/env python3
"""Runs a program with local test sites that it cannot start itself: a Windows test under
Wine, which has no Python to start tests/site/test_site.py with.

    with_test_sites.py --pages DIR --cert-dir CERTDIR [--count N] -- PROGRAM [ARGS...]

Starts N sites (default 2) on the pages of DIR, each addressed as https://localhost:<port>
(test_site.py --localhost), runs the program with
  MIRROWIN_TEST_SITES    the sites' addresses, separated by blanks, in the order started
  MIRROWIN_TEST_SITE_CA  the sites' certificate, as Wine's Windows path (Z:\\...)
and stops the sites when it ends; they also end by themselves if this script dies, since
their standard input closes then. Exits with the program's status.
"""

import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
START_TIMEOUT = 10


def windows_path(path):
    """The path as a program under Wine sees it: Wine's drive Z: is the root of Linux."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def start_site(pages, cert_dir):
    site = subprocess.Popen(
        [sys.executable, os.path.join(HERE, "test_site.py"), "--pages", pages,
         "--cert-dir", cert_dir, "--localhost"],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    deadline = time.monotonic() + START_TIMEOUT
    line = b""
    while not line.endswith(b"\n") and time.monotonic() < deadline:
        chunk = site.stdout.readline()
        if not chunk:
            break
        line += chunk
    if not line.startswith(b"PORT "):
        site.kill()
        raise SystemExit(f"with_test_sites.py: the test site did not start ({line!r})")
    return site, f"https://localhost:{int(line.split()[1])}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pages", required=True)
    parser.add_argument("--cert-dir", required=True)
    parser.add_argument("--count", type=int, default=2)
    parser.add_argument("program", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    program = args.program[1:] if args.program[:1] == ["--"] else args.program
    if not program:
        parser.error("no program to run")

    sites = []
    try:
        for _ in range(max(args.count, 1)):
            sites.append(start_site(args.pages, args.cert_dir))
        env = dict(os.environ)
        env["MIRROWIN_TEST_SITES"] = " ".join(address for _, address in sites)
        env["MIRROWIN_TEST_SITE_CA"] = windows_path(os.path.join(args.cert_dir, "cert.pem"))
        return subprocess.call(program, env=env)
    finally:
        for site, _ in sites:
            site.stdin.close()
        for site, _ in sites:
            try:
                site.wait(timeout=5)
            except subprocess.TimeoutExpired:
                site.kill()
                site.wait()


if __name__ == "__main__":
    sys.exit(main())
