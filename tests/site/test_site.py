#!/usr/bin/env python3
"""A local HTTPS stand-in for the branch-search site, for the tests and benchmarks.

    python3 test_site.py --pages DIR [--pages DIR...] --cert-dir CERTDIR [--synthetic N]
                         [--page-size P] [--country] [--ignore-stdin] [--localhost]

Binds 127.0.0.1 on a free port (nothing else, ever), makes or reuses a self-signed certificate
for 127.0.0.1 and localhost in CERTDIR (cert.pem, key.pem), prints "PORT <n>" and serves
HTTP/1.1 with keep-alive until SIGTERM or SIGINT, or until its standard input is closed, so
that a test that dies never leaves it behind (--ignore-stdin turns that off for a hand-started
site).

--localhost: the site is addressed as https://localhost:<port>, in its pages' links too, for a
client that checks the certificate's name but not its IP address (WinINet under Wine), and
also listens on ::1 with the same port where the machine has it, since localhost may resolve
there first.

The site's three request forms (pages come from DIR, UTF-8 in the repository, served as
EUC-JP the way Windows writes it, after "{{BASE}}" is replaced by https://127.0.0.1:<port>;
a page named *.bin instead of *.html is served byte for byte; with several --pages the first
DIR that holds a page serves it):
  /p/search/search.htm?...&keyword=%XX...   DIR/search/<prefecture>.html, else
                                            DIR/search/_none.html, else a page without offices;
     ...&page=N (N > 0)                     DIR/search/<prefecture>.<N>.html, else 404;
     ...&fault=500                          500, every time
  /p/search/dtl/<id>/                       DIR/dtl/<id>.html; else for syn<K> the synthetic
                                            office K (below); else 404
  /p/search/zdcemaphttp.cgi?target=...      DIR/station/<lat>_<lon>.html, else
                                            DIR/station/_default.html, else an empty 200
Office ids starting with these words misbehave: fault-500 (always 500), fault-500once (500 on
the first request for the path, then the page), fault-404, fault-reset (connection reset, no
answer), fault-empty (200, 0 bytes), fault-hang (never answers), fault-slow (the page after
2 s).

--synthetic N: every search answers a generated list of N offices syn1..synN (count N);
dtl/synK is DIR/dtl/_synthetic.html with {{ID}}, {{K}} and {{N}} filled in.
--page-size P (synthetic mode): the lists come in pages of P offices, linked by 前へ and 次へ
  as the site links them (page=N in the query).
--country (synthetic mode, N ignored): each of the 47 prefectures lists its own number of
  offices, about 24,600 in all, numbered on through the country (北海道 syn1..syn1560, ...).
--fault K=KIND (synthetic mode, repeatable; K an office number or "all"): dtl/synK misbehaves.
  KIND is one of the office-id faults above without "fault-" (500, 500once, 404, reset, empty,
  hang, slow), or changes the page: zeros (zero bytes inside lines, also the name's), badeuc
  (invalid EUC-JP sequences inside lines, also the name's), big:MB (MB megabytes of filler
  lines in the middle of the page), line:MB (one line of MB megabytes in the middle).
--list-fault NAME (repeatable): every search for the prefecture NAME answers 500, while the
  rest of the site answers as ever.
--slow-stations MS: every station list is answered after MS milliseconds, so that a test can
  act while a run waits for one.
--stop-after N: the site answers N logged requests, then resets every later one and shuts
  down, as a server that goes away in the middle of a run.
--outage N:LENGTH[:KIND]: after N logged requests the site stops answering, then answers
  again, as a site that goes away for a while: for LENGTH seconds, or, written COUNTr, for the
  next COUNT requests (which tells a test exactly which requests fail, however slow the client
  runs). Every request meanwhile (logged too) gets a reset connection, or with KIND 503 a 503
  answer.

Routes for the download tests (PATTERN(i) is b"abcdefghijklmnopqrstuvwxyz"[i % 26]):
  /bytes?n=N          N bytes PATTERN(0..N-1), sent in writes of uneven sizes
  /zeros              3500 bytes PATTERN(i), except zero bytes at 10, 500, 2000 and 3499;
                      stored by the 1000-byte rule it is PATTERN[0:10] + PATTERN[1000:2000]
                      + PATTERN[3000:3499] (1509 bytes)
  /agent              the request's User-Agent as the body
  /headers            the request's header lines as received, "Name: value\n" each
  /cookie             200 "ok" with a Set-Cookie header, for a client that must keep no cookie
  /status/<code>      that status with a small HTML body
  /flaky/<token>?fail=N&code=C[&retry-after=S]
                      the first N requests for the token answer C (a status, or "reset" for
                      a reset connection) with Retry-After S if given; later ones 200 "ok"
  /reset /hang /empty
  /slow?ms=M&n=N      waits M ms, then N bytes PATTERN
  /trickle?n=N&every=M
                      N bytes PATTERN, one every M ms
  /redirect?to=PATH   302 to PATH; /redirect?loop=1 redirects to itself
Introspection (neither logged nor counted):
  /_log     one line per request: "<method> <path-with-query>\\t<user-agent>\\t<connection-id>"
  /_stats   "connections <c>\\nrequests <r>\\n"; c counts the connections that carried a
            logged request, so the connections of /_log and /_stats themselves do not count
"""

import argparse
import base64
import codecs
import fcntl
import http.server
import os
import re
import select
import signal
import socket
import socketserver
import ssl
import struct
import subprocess
import sys
import threading
import time
import urllib.parse

PATTERN = b"abcdefghijklmnopqrstuvwxyz"
ZERO_PLACES = (10, 500, 2000, 3499)
ZEROS_LENGTH = 3500
# Uneven write sizes, so that the client sees the body in pieces that do not line up with the
# 1000-byte rule.
WRITE_SIZES = (1, 7, 333, 999, 1001, 1500, 64)
SAFE_NAME = re.compile(r"[^/\\\x00]+")
SAFE_COORD = re.compile(r"[0-9A-Za-z.+\-]+")
CERT_DAYS = 3650
# The names the certificate is made for; a certificate made for others is made anew.
CERT_NAMES = "DNS:localhost,IP:127.0.0.1"
STOPPING = threading.Event()


def pattern(n, start=0):
    reps = (start + n) // len(PATTERN) + 1
    return (PATTERN * reps)[start:start + n]


# --- EUC-JP as Windows writes it ------------------------------------------------------------

def _sjis_to_euc(two):
    """Code page 932 double-byte code to EUC-JP, for the rows both share (1 to 94)."""
    s1, s2 = two
    if 0x81 <= s1 <= 0x9F:
        row = (s1 - 0x81) * 2 + 1
    elif 0xE0 <= s1 <= 0xEF:
        row = (s1 - 0xC1) * 2 + 1
    else:
        return None
    if s2 >= 0x9F:
        row += 1
        col = s2 - 0x9F + 1
    else:
        col = s2 - 0x40 + 1 - (1 if s2 >= 0x80 else 0)
    if not (1 <= row <= 94 and 1 <= col <= 94):
        return None
    return bytes((0xA0 + row, 0xA0 + col))


def _ms_euc_fallback(err):
    """Python's euc_jp lacks Microsoft's mappings (U+FF5E, U+FF0D, the NEC specials such as
    the circled digits): take them from code page 932, whose codes map row for row."""
    out = bytearray()
    for ch in err.object[err.start:err.end]:
        try:
            two = ch.encode("cp932")
        except UnicodeEncodeError:
            two = b""
        euc = _sjis_to_euc(two) if len(two) == 2 else None
        out += euc if euc else b"?"
    return bytes(out), err.end


codecs.register_error("ms-euc-jp", _ms_euc_fallback)


def to_euc(text):
    return text.encode("euc_jp", "ms-euc-jp")


# --- certificate ----------------------------------------------------------------------------

def der_item(data, at):
    """The tag, the content's start and its end of the DER item at offset at."""
    tag, length, at = data[at], data[at + 1], at + 2
    if length & 0x80:
        count = length & 0x7F
        length, at = int.from_bytes(data[at:at + count], "big"), at + count
    return tag, at, at + length


def has_full_length_signature(pem_file):
    """Whether the certificate's ECDSA signature has r and s of 32 bytes each. Wine's crypt32
    (Wine 8) finds a signature with a shorter one invalid, about one certificate in 128, and a
    Windows test would then fail on every request to the site."""
    text = open(pem_file).read()
    der = base64.b64decode("".join(line for line in text.splitlines() if "-----" not in line))
    _, body, _ = der_item(der, 0)
    _, _, after_tbs = der_item(der, body)
    _, _, after_algorithm = der_item(der, after_tbs)
    _, bits, _ = der_item(der, after_algorithm)
    _, values, _ = der_item(der, bits + 1)
    for _ in range(2):
        _, start, end = der_item(der, values)
        if len(der[start:end].lstrip(b"\0")) != 32:
            return False
        values = end
    return True


def make_impostor(cert, out):
    """A certificate of another key with the same subject, issuer and serial number as cert:
    a client that trusts it must still refuse the site."""
    serial = subprocess.run(["openssl", "x509", "-in", cert, "-noout", "-serial"], check=True,
                            capture_output=True, text=True).stdout.strip().split("=", 1)[1]
    key = f"{out}.key"
    try:
        subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "ec",
             "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", out,
             "-days", str(CERT_DAYS), "-set_serial", f"0x{serial}", "-subj", "/CN=localhost",
             "-addext", f"subjectAltName={CERT_NAMES}"],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    finally:
        if os.path.exists(key):
            os.remove(key)


def ensure_certificate(cert_dir):
    """Makes cert.pem and key.pem once per folder. Several sites may start at once: a lock
    keeps the pair from two makers apart, and each file appears under its name whole."""
    os.makedirs(cert_dir, exist_ok=True)
    cert = os.path.join(cert_dir, "cert.pem")
    key = os.path.join(cert_dir, "key.pem")
    names = os.path.join(cert_dir, "names")
    impostor = os.path.join(cert_dir, "impostor.pem")
    with open(os.path.join(cert_dir, ".lock"), "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        fresh = (os.path.exists(cert) and os.path.exists(key) and os.path.exists(impostor)
                 and time.time() - os.path.getmtime(cert) < (CERT_DAYS - 30) * 86400
                 and os.path.exists(names) and open(names).read() == CERT_NAMES
                 and has_full_length_signature(cert))
        if fresh:
            try:
                make_context(cert, key)
            except (ssl.SSLError, OSError):
                fresh = False
        if not fresh:
            tmp_cert = f"{cert}.{os.getpid()}.tmp"
            tmp_key = f"{key}.{os.getpid()}.tmp"
            for _ in range(100):
                subprocess.run(
                    ["openssl", "req", "-x509", "-newkey", "ec",
                     "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                     "-keyout", tmp_key, "-out", tmp_cert, "-days", str(CERT_DAYS),
                     "-subj", "/CN=localhost", "-addext", f"subjectAltName={CERT_NAMES}"],
                    check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                if has_full_length_signature(tmp_cert):
                    break
            make_impostor(tmp_cert, f"{impostor}.{os.getpid()}.tmp")
            os.replace(tmp_key, key)
            os.replace(tmp_cert, cert)
            os.replace(f"{impostor}.{os.getpid()}.tmp", impostor)
            with open(f"{names}.{os.getpid()}.tmp", "w") as f:
                f.write(CERT_NAMES)
            os.replace(f"{names}.{os.getpid()}.tmp", names)
        fcntl.flock(lock, fcntl.LOCK_UN)
    return cert, key


def make_context(cert, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context


# --- pages ----------------------------------------------------------------------------------

class Pages:
    """The page files, read, filled in and encoded once, then served from memory."""

    def __init__(self, roots, synthetic, page_size=0, country=False):
        self.roots = roots
        self.synthetic = synthetic
        self.page_size = page_size
        self.country = country
        self.base = ""
        self.cache = {}
        self.lock = threading.Lock()

    def file(self, folder, name):
        """The encoded page DIR/folder/name.html (or .bin), None when there is none."""
        if not SAFE_NAME.fullmatch(name) or name.startswith("."):
            return None
        for root, suffix in ((r, s) for r in self.roots for s in (".html", ".bin")):
            path = os.path.join(root, folder, name + suffix)
            try:
                stamp = os.stat(path).st_mtime_ns
            except OSError:
                continue
            with self.lock:
                hit = self.cache.get(path)
            if hit and hit[0] == stamp:
                return hit[1]
            with open(path, "rb") as f:
                data = f.read()
            if suffix == ".html":
                data = to_euc(data.decode("utf-8").replace("{{BASE}}", self.base))
            with self.lock:
                self.cache[path] = (stamp, data)
            return data
        return None

    def synthetic_list(self, prefecture, query, page):
        key = ("list", prefecture, query, page)
        with self.lock:
            hit = self.cache.get(key)
        if hit is None:
            count, first = self.synthetic, 1
            if self.country:
                count, first = COUNTRY.get(prefecture, (0, 1))
            hit = to_euc(synthetic_list_page(self.base, prefecture, count, first, query, page,
                                             self.page_size))
            with self.lock:
                self.cache[key] = hit
        return hit

    def synthetic_detail(self, office_id, k, change=None):
        template = self.file("dtl", "_synthetic")
        if template is None:
            return None
        page = (template.replace(b"{{ID}}", office_id.encode("ascii"))
                .replace(b"{{K}}", str(k).encode("ascii"))
                .replace(b"{{N}}", str(self.synthetic).encode("ascii")))
        if change is None:
            return page
        key = ("changed", office_id, change)
        with self.lock:
            hit = self.cache.get(key)
        if hit is None:
            hit = changed_page(page, change)
            with self.lock:
                self.cache[key] = hit
        return hit


# Offices per prefecture for --country: about the sizes of the real list, 24,600 in all.
PREFECTURES = (
    ("北海道", 1560), ("青森県", 390), ("岩手県", 440), ("宮城県", 460), ("秋田県", 360),
    ("山形県", 390), ("福島県", 590), ("茨城県", 550), ("栃木県", 360), ("群馬県", 350),
    ("埼玉県", 680), ("千葉県", 680), ("東京都", 1570), ("神奈川県", 820), ("新潟県", 680),
    ("富山県", 270), ("石川県", 330), ("福井県", 240), ("山梨県", 250), ("長野県", 600),
    ("岐阜県", 490), ("静岡県", 590), ("愛知県", 990), ("三重県", 480), ("滋賀県", 260),
    ("京都府", 530), ("大阪府", 1160), ("兵庫県", 1020), ("奈良県", 260), ("和歌山県", 310),
    ("鳥取県", 190), ("島根県", 290), ("岡山県", 480), ("広島県", 690), ("山口県", 440),
    ("徳島県", 240), ("香川県", 240), ("愛媛県", 410), ("高知県", 290), ("福岡県", 910),
    ("佐賀県", 210), ("長崎県", 440), ("熊本県", 540), ("大分県", 380), ("宮崎県", 270),
    ("鹿児島県", 670), ("沖縄県", 210),
)


def _country():
    """prefecture -> (its number of offices, the number of its first office)."""
    table, first = {}, 1
    for name, count in PREFECTURES:
        table[name] = (count, first)
        first += count
    return table


COUNTRY = _country()


def page_href(base, query, page):
    """The address of page `page` of the list asked for by query, as the site writes it into
    an attribute."""
    members = [m for m in query.split("&") if not m.startswith("page=")]
    return f"{base}/p/search/search.htm?{'&'.join(members)}&page={page}".replace("&", "&amp;")


def synthetic_list_page(base, prefecture, count, first, query, page=0, page_size=0):
    """Page `page` of a search result list of count offices, syn<first> on, page_size to a
    page (all on one page for 0), with the line structure of the site's list: the office link
    on a line of its own, the cells below it as a "<td" line followed by the text line, and
    the paging table whose count line reads "start-end件/count件中", with 前へ on its own line
    before it and 次へ after it where there are such pages."""
    if page_size <= 0:
        page, page_size = 0, max(count, 1)
    start = min(page * page_size, count)
    end = min(start + page_size, count)
    head = [
        "<html>",
        "<head>",
        '<meta http-equiv="Content-Type" content="text/html; charset=EUC-JP">',
        "<title>郵便局・ATMをさがす</title>",
        "</head>",
        "<body>",
        '<table border="0" cellpadding="0" cellspacing="0" width="100%">',
        "\t<tr>",
        '\t\t<td align="center">',
        '\t\t\t<table id="searchShopListTitle">',
        "\t\t\t\t<tr>",
        '\t\t\t\t\t<td id="searchShopListTitleNm">',
        f"\t\t\t\t\t\t住所から探す:&nbsp;{prefecture}",
        "\t\t\t\t\t</td>",
        "\t\t\t\t</tr>",
        "\t\t\t</table>",
        '\t\t\t<table id="searchShopListData">',
    ]
    rows = []
    for k in range(first + start, first + end):
        rows += [
            "\t\t\t\t<tr>",
            '\t\t\t\t\t<td class="searchShopListDataNm">',
            f'\t\t\t\t\t\t<a href="{base}/p/search/dtl/syn{k}/?&amp;his=sw&amp;type=ShopW">',
            f'\t\t\t\t\t\t\t<p><img src="/p/images/icon_post.gif">&nbsp;合成{k}郵便局</p>',
            "\t\t\t\t\t\t</a>",
            '\t\t\t\t\t\t<p class="listNote">',
            "\t\t\t\t\t\t</p>",
            "\t\t\t\t\t</td>",
            '\t\t\t\t\t<td class="searchShopListDataDt">',
            '\t\t\t\t\t\t<table class="searchShopListDtTable">',
            "\t\t\t\t\t\t\t<tr>",
            "\t\t\t\t\t\t\t\t<td>",
            f"\t\t\t\t\t\t\t\t\t{prefecture}合成町{k}丁目{k % 50 + 1}－{k % 9 + 1}",
            "\t\t\t\t\t\t\t\t</td>",
            "\t\t\t\t\t\t\t</tr>",
            "\t\t\t\t\t\t</table>",
            "\t\t\t\t\t</td>",
            "\t\t\t\t</tr>",
        ]
    paging = []
    if page > 0:
        paging.append(f'\t\t\t\t\t\t<a href="{page_href(base, query, page - 1)}">前へ</a>'
                      "&nbsp;←&nbsp;")
    paging.append(f"\t\t\t\t\t\t{start + 1 if end > start else 0}-{end}件/{count}件中")
    if end < count:
        paging.append(f'\t\t\t\t\t\t&nbsp;→&nbsp;<a href="{page_href(base, query, page + 1)}">'
                      "次へ</a>")
    tail = [
        "\t\t\t</table>",
        '\t\t\t<table id="searchShopListPage">',
        "\t\t\t\t<tr>",
        "\t\t\t\t\t<td>",
        *paging,
        "\t\t\t\t\t</td>",
        "\t\t\t\t</tr>",
        "\t\t\t</table>",
        "\t\t</td>",
        "\t</tr>",
        "</table>",
        "</body>",
        "</html>",
    ]
    return "\r\n".join(head + rows + tail) + "\r\n"


PAGE_FAULTS = ("500once", "500", "404", "reset", "empty", "hang", "slow")
PAGE_CHANGES = ("zeros", "badeuc", "big", "line")
# Invalid EUC-JP: a byte that starts nothing, a lead byte before an ASCII byte, a half-width
# kana prefix without its kana, a JIS X 0212 prefix cut short, a lead byte at the line's end.
BAD_EUC = (b"\xff", b"\xa4A", b"\x8e ", b"\x8f\xa1", b"\xfe\xfe\xa1")


def changed_page(page, change):
    """The page with one of the --fault changes applied (see the module's text)."""
    kind, _, amount = change.partition(":")
    lines = page.split(b"\n")
    middle = len(lines) // 2
    if kind in ("zeros", "badeuc"):
        # Every tenth line, and every line that holds the office's name, gets the bytes at its
        # start, in its middle and at its end.
        marker = "合成".encode("euc_jp")
        out = []
        for n, line in enumerate(lines):
            if n % 10 == 0 or marker in line:
                bad = b"\x00" if kind == "zeros" else BAD_EUC[n % len(BAD_EUC)]
                body = line.rstrip(b"\r")
                end = line[len(body):]
                half = len(body) // 2
                # Never split an EUC-JP character or a number: move on to an ASCII byte that
                # is no digit and follows none.
                while half < len(body) and (body[half] >= 0x80 or body[half:half + 1].isdigit()
                                            or body[half - 1:half].isdigit()):
                    half += 1
                line = bad + body[:half] + bad + body[half:] + bad + end
            out.append(line)
        return b"\n".join(out)
    size = int(float(amount or "1") * 1024 * 1024)
    if kind == "big":
        filler_line = b"<p>" + to_euc("埋め草") + b" " + PATTERN * 3 + b"</p>\r"
        filler = [filler_line] * (size // (len(filler_line) + 1) + 1)
        return b"\n".join(lines[:middle] + filler + lines[middle:])
    if kind == "line":
        # A heading line, so that the walk converts and strips the whole of it.
        unit = to_euc("長い行") + b"<b>" + PATTERN + b"</b>"
        line = b"<h2>" + unit * (size // len(unit) + 1) + b"</h2>\r"
        return b"\n".join(lines[:middle] + [line] + lines[middle:])
    return page


NO_OFFICES_PAGE = ("<html>\r\n<body>\r\n<p>該当する郵便局はありません。</p>\r\n"
                   "</body>\r\n</html>\r\n")


def small_page(status, text):
    return (f"<html><head><title>{status}</title></head>"
            f"<body><h1>{status}</h1><p>{text}</p></body></html>\r\n").encode("ascii")


# --- server ---------------------------------------------------------------------------------

class Site(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    request_queue_size = 64

    def __init__(self, pages, context, faults=None, stop_after=0, outage=None):
        self.pages = pages
        self.context = context
        self.faults = faults or {}
        self.stop_after = stop_after
        # (requests answered before it, seconds or None, requests or None, kind) and, once a
        # timed one has begun, when it ends
        self.outage = outage
        self.outage_ends = None
        self.lock = threading.Lock()
        self.accepted = 0
        self.log = []
        self.logged_connections = set()
        self.flaky = {}
        self.failed_once = set()
        super().__init__(("127.0.0.1", 0), Handler)

    def server_bind(self):
        # HTTPServer.server_bind would look the name up in DNS; nothing here needs it.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]

    def get_request(self):
        return self.accepted_from(self.socket)

    def listen_on_ipv6_loopback(self):
        """Accepts on ::1 too, with the same port, where the machine has it."""
        try:
            extra = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
            extra.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
            extra.bind(("::1", self.server_address[1]))
            extra.listen(self.request_queue_size)
        except OSError:
            return

        def accept_loop():
            while not STOPPING.is_set():
                readable, _, _ = select.select([extra], [], [], 0.1)
                if readable:
                    try:
                        request, client = self.accepted_from(extra)
                    except OSError:
                        continue
                    self.process_request(request, client)
            extra.close()
        threading.Thread(target=accept_loop, daemon=True).start()

    def accepted_from(self, listener):
        sock, address = listener.accept()
        # Headers and body go out in separate writes; without this each answer would wait
        # for the client's delayed acknowledgement.
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        with self.lock:
            self.accepted += 1
            connection = self.accepted
        return sock, (address[0], address[1], connection)

    def process_request_thread(self, request, client_address):
        # The handshake runs on the connection's own thread, so a client that never completes
        # it holds up nobody else.
        try:
            request.settimeout(10)
            request = self.context.wrap_socket(request, server_side=True)
        except (OSError, ssl.SSLError):
            request.close()
            return
        super().process_request_thread(request, client_address)

    def handle_error(self, request, client_address):
        error = sys.exc_info()[1]
        if isinstance(error, (ConnectionError, ssl.SSLError, TimeoutError, OSError)):
            return
        super().handle_error(request, client_address)

    def record(self, method, path, agent, connection):
        """Logs a request; False when the site has stopped answering (--stop-after)."""
        with self.lock:
            self.log.append(f"{method} {path}\t{agent}\t{connection}")
            self.logged_connections.add(connection)
            return not self.stop_after or len(self.log) <= self.stop_after

    def outage_kind(self):
        """The kind of the outage under way ("reset" or "503"), None when the site answers.
        Called after record(), so the request that begins the outage is already logged."""
        if not self.outage:
            return None
        after, seconds, requests, kind = self.outage
        with self.lock:
            logged = len(self.log)
            if requests is not None:
                return kind if after < logged <= after + requests else None
            if self.outage_ends is None and logged > after:
                self.outage_ends = time.monotonic() + seconds
            if self.outage_ends is not None and time.monotonic() < self.outage_ends:
                return kind
        return None

    def fault_for(self, office_number):
        return self.faults.get(office_number, self.faults.get("all"))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TestSite/1.0"
    sys_version = ""
    timeout = 120

    def log_message(self, format, *args):
        pass

    # -- answers --

    def answer(self, status, body=b"", content_type="text/html; charset=EUC-JP",
               headers=(), uneven=False):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if not uneven:
            self.wfile.write(body)
            return
        at, turn = 0, 0
        while at < len(body):
            size = WRITE_SIZES[turn % len(WRITE_SIZES)]
            self.wfile.write(body[at:at + size])
            at += size
            turn += 1

    def page(self, data):
        if data is None:
            self.answer(404, small_page(404, "Not Found"))
        else:
            self.answer(200, data)

    def reset(self):
        """Ends the connection with a reset and no answer."""
        self.close_connection = True
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.rfile.close()
        self.connection.close()

    def hang(self, limit=600.0):
        """Answers nothing until the client goes away."""
        self.close_connection = True
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline and not STOPPING.is_set():
            readable, _, _ = select.select([self.connection], [], [], 0.1)
            if readable:
                return

    # -- routes --

    def do_GET(self):
        server = self.server
        path, _, query = self.path.partition("?")
        if path == "/_log":
            with server.lock:
                text = "".join(line + "\n" for line in server.log)
            self.answer(200, text.encode("utf-8", "replace"), "text/plain")
            return
        if path == "/_stats":
            with server.lock:
                text = (f"connections {len(server.logged_connections)}\n"
                        f"requests {len(server.log)}\n")
            self.answer(200, text.encode("ascii"), "text/plain")
            return
        agent = self.headers.get("User-Agent", "")
        if not server.record(self.command, self.path, agent, self.client_address[2]):
            self.reset()
            STOPPING.set()
            return
        outage = server.outage_kind()
        if outage == "503":
            self.answer(503, small_page(503, "Service Unavailable"))
            return
        if outage:
            self.reset()
            return
        params = urllib.parse.parse_qs(query, keep_blank_values=True)

        def param(name, default=""):
            return params.get(name, [default])[0]

        def number(name, default=0):
            try:
                return int(param(name, str(default)))
            except ValueError:
                return default

        if path == "/p/search/search.htm":
            self.search(query)
        elif path.startswith("/p/search/dtl/"):
            self.detail(path)
        elif path == "/p/search/zdcemaphttp.cgi":
            self.station(query)
        elif path == "/bytes":
            self.answer(200, pattern(max(number("n"), 0)), "application/octet-stream",
                        uneven=True)
        elif path == "/zeros":
            body = bytearray(pattern(ZEROS_LENGTH))
            for at in ZERO_PLACES:
                body[at] = 0
            self.answer(200, bytes(body), "application/octet-stream", uneven=True)
        elif path == "/agent":
            self.answer(200, agent.encode("latin-1", "replace"), "text/plain")
        elif path == "/headers":
            text = "".join(f"{name}: {value}\n" for name, value in self.headers.items())
            self.answer(200, text.encode("latin-1", "replace"), "text/plain")
        elif path.startswith("/status/"):
            try:
                code = int(path[len("/status/"):])
            except ValueError:
                code = 0
            if 200 <= code <= 599 and code not in (204, 304):
                self.answer(code, small_page(code, f"status {code}"))
            else:
                self.answer(400, small_page(400, "bad status"))
        elif path.startswith("/flaky/"):
            self.flaky(path[len("/flaky/"):], number("fail"), param("code", "500"),
                       param("retry-after"))
        elif path == "/cookie":
            self.answer(200, b"ok", "text/plain",
                        headers=[("Set-Cookie", "session=kept; Path=/; Max-Age=3600")])
        elif path == "/reset":
            self.reset()
        elif path == "/hang":
            self.hang()
        elif path == "/empty":
            self.answer(200)
        elif path == "/slow":
            if not STOPPING.wait(min(max(number("ms"), 0), 600000) / 1000.0):
                self.answer(200, pattern(max(number("n"), 0)), "application/octet-stream")
        elif path == "/trickle":
            self.trickle(max(number("n"), 0), max(number("every"), 0))
        elif path == "/redirect":
            target = "/redirect?loop=1" if param("loop") else param("to", "/")
            self.answer(302, small_page(302, "Found"), headers=[("Location", target)])
        else:
            self.answer(404, small_page(404, "Not Found"))

    def search(self, query):
        pages = self.server.pages
        keyword = b""
        page = 0
        for member in query.split("&"):
            if member.startswith("keyword=") and not keyword:
                keyword = urllib.parse.unquote_to_bytes(member[len("keyword="):])
            elif member.startswith("page="):
                page = int(member[len("page="):]) if member[len("page="):].isdigit() else -1
            elif member == "fault=500":
                self.answer(500, small_page(500, "Internal Server Error"))
                return
        try:
            prefecture = keyword.decode("euc_jp")
        except UnicodeDecodeError:
            prefecture = ""
        if prefecture in self.server.list_faults:
            self.answer(500, small_page(500, "Internal Server Error"))
            return
        if pages.synthetic:
            self.answer(200, pages.synthetic_list(prefecture, query, max(page, 0)))
            return
        if page != 0:
            # A further page of a list kept in a file of its own.
            self.page(pages.file("search", f"{prefecture}.{page}")
                      if prefecture and page > 0 else None)
            return
        data = pages.file("search", prefecture) if prefecture else None
        if data is None:
            data = pages.file("search", "_none")
        self.answer(200, data if data is not None else to_euc(NO_OFFICES_PAGE))

    def detail(self, path):
        pages = self.server.pages
        office_id = path[len("/p/search/dtl/"):].rstrip("/")
        if "/" in office_id or not office_id:
            self.answer(404, small_page(404, "Not Found"))
            return
        synthetic = re.fullmatch(r"syn([0-9]+)", office_id)
        change = None
        if pages.synthetic and synthetic:
            fault = self.server.fault_for(int(synthetic.group(1)))
            if fault in PAGE_FAULTS:
                # Behave as an office whose id starts with the fault's word.
                office_id = f"fault-{fault}-{office_id}"
            elif fault:
                change = fault
        if office_id.startswith("fault-500once"):
            with self.server.lock:
                first = path not in self.server.failed_once
                self.server.failed_once.add(path)
            if first:
                self.answer(500, small_page(500, "Internal Server Error"))
                return
        elif office_id.startswith("fault-500"):
            self.answer(500, small_page(500, "Internal Server Error"))
            return
        elif office_id.startswith("fault-404"):
            self.answer(404, small_page(404, "Not Found"))
            return
        elif office_id.startswith("fault-reset"):
            self.reset()
            return
        elif office_id.startswith("fault-empty"):
            self.answer(200)
            return
        elif office_id.startswith("fault-hang"):
            self.hang()
            return
        elif office_id.startswith("fault-slow"):
            if STOPPING.wait(2.0):
                return
        data = pages.file("dtl", office_id)
        if data is None and synthetic:
            data = pages.synthetic_detail(synthetic.group(0), int(synthetic.group(1)), change)
        self.page(data)

    def station(self, query):
        pages = self.server.pages
        target = ""
        for member in query.split("&"):
            if member.startswith("target="):
                target = urllib.parse.unquote(member[len("target="):], errors="replace")
                break
        inner = urllib.parse.parse_qs(target.partition("?")[2], keep_blank_values=True)
        lat = inner.get("lat", [""])[0]
        lon = inner.get("lon", [""])[0]
        if self.server.slow_stations and STOPPING.wait(self.server.slow_stations):
            return
        data = None
        if SAFE_COORD.fullmatch(lat) and SAFE_COORD.fullmatch(lon):
            data = pages.file("station", f"{lat}_{lon}")
        if data is None:
            data = pages.file("station", "_default")
        self.answer(200, data if data is not None else b"")

    def flaky(self, token, fail, code, retry_after):
        with self.server.lock:
            seen = self.server.flaky.get(token, 0)
            self.server.flaky[token] = seen + 1
        if seen >= fail:
            self.answer(200, b"ok", "text/plain")
        elif code == "reset":
            self.reset()
        else:
            try:
                status = int(code)
            except ValueError:
                status = 500
            headers = [("Retry-After", retry_after)] if retry_after else []
            self.answer(status, small_page(status, "try again"), headers=headers)

    def trickle(self, count, every):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(count))
        self.end_headers()
        body = pattern(count)
        for at in range(count):
            if STOPPING.wait(every / 1000.0):
                return
            self.wfile.write(body[at:at + 1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pages", required=True, action="append")
    parser.add_argument("--cert-dir", required=True)
    parser.add_argument("--synthetic", type=int, default=0)
    parser.add_argument("--page-size", type=int, default=0)
    parser.add_argument("--country", action="store_true")
    parser.add_argument("--ignore-stdin", action="store_true")
    parser.add_argument("--localhost", action="store_true")
    parser.add_argument("--fault", action="append", default=[], metavar="K=KIND")
    parser.add_argument("--stop-after", type=int, default=0, metavar="N")
    parser.add_argument("--outage", metavar="N:LENGTH[:KIND]")
    parser.add_argument("--slow-stations", type=int, default=0, metavar="MS")
    parser.add_argument("--list-fault", action="append", default=[], metavar="NAME")
    args = parser.parse_args()
    faults = {}
    for item in args.fault:
        which, _, kind = item.partition("=")
        if kind.split(":")[0] not in PAGE_FAULTS + PAGE_CHANGES:
            parser.error(f"unknown fault {kind!r}")
        faults["all" if which == "all" else int(which)] = kind

    cert, key = ensure_certificate(args.cert_dir)
    synthetic = 1 if args.country else max(args.synthetic, 0)
    pages = Pages(args.pages, synthetic, max(args.page_size, 0), args.country)
    outage = None
    if args.outage:
        after, length, *kind = args.outage.split(":")
        if kind and kind[0] not in ("reset", "503"):
            parser.error(f"unknown outage kind {kind[0]!r}")
        requests = int(length[:-1]) if length.endswith("r") else None
        seconds = None if requests is not None else float(length)
        outage = (int(after), seconds, requests, kind[0] if kind else "reset")
    server = Site(pages, make_context(cert, key), faults, max(args.stop_after, 0), outage)
    server.slow_stations = max(args.slow_stations, 0) / 1000.0
    server.list_faults = set(args.list_fault)
    port = server.server_address[1]
    pages.base = f"https://{'localhost' if args.localhost else '127.0.0.1'}:{port}"
    if args.localhost:
        server.listen_on_ipv6_loopback()

    signal.signal(signal.SIGTERM, lambda *_: STOPPING.set())
    signal.signal(signal.SIGINT, lambda *_: STOPPING.set())
    if not args.ignore_stdin:
        def watch_stdin():
            try:
                while os.read(0, 4096):
                    pass
            except OSError:
                pass
            STOPPING.set()
        threading.Thread(target=watch_stdin, daemon=True).start()
    threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1},
                     daemon=True).start()
    print(f"PORT {port}", flush=True)

    while not STOPPING.wait(0.5):
        pass
    server.shutdown()
    server.server_close()
    sys.stdout.flush()
    os._exit(0)


if __name__ == "__main__":
    main()
