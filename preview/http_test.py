#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The preview server's HTTP interface and its failures, against `radialwarp-render --serve`.

python3 http_test.py RADIALWARP_RENDER WORK_FOLDER

Checks that images are the bytes the command writes, that bad requests get the command's one-line
messages, and that malformed, truncated, idle, abandoned and many concurrent connections leave the
server answering with flat memory. Every connection goes to the server on 127.0.0.1; every loop is
bounded. Prints one line per check and "N passed, N failed" last.
"""

import atexit
import concurrent.futures
import os
import random
import signal
import socket
import struct
import subprocess
import sys
import time
import urllib.parse
import zlib

COMMAND, WORK = sys.argv[1], sys.argv[2]
# The shipped colour config, which the command finds beside itself in the build folder.
CONFIG = os.path.join(os.path.dirname(os.path.abspath(COMMAND)), "radialwarp.ocio")
# Sanitizers hold freed memory back and slow every thread: the memory check is theirs to skip.
SANITIZED = os.environ.get("RADIALWARP_SANITIZED") == "1"
os.makedirs(WORK, exist_ok=True)
passed = failed = 0


def check(name, ok, detail=""):
    global passed, failed
    if ok:
        passed += 1
        print("ok: " + name)
    else:
        failed += 1
        print("FAILED: %s%s" % (name, ": " + str(detail) if detail != "" else ""))


def command(args, out):
    path = os.path.join(WORK, out)
    subprocess.run([COMMAND, *args, "--quiet", "-o", path], check=True)
    with open(path, "rb") as f:
        return f.read()


# Every server the test starts, stopped when the test ends, however it ends.
servers = []


@atexit.register
def stop_servers():
    for process in servers:
        if process.poll() is None:
            process.kill()
            process.wait()


def start(args, shown="127.0.0.1"):
    server = subprocess.Popen([COMMAND, "--serve", "--port", "0", *args], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)
    servers.append(server)
    line = server.stdout.readline()
    prefix = "radialwarp-render: serving http://%s:" % shown
    if not line.startswith(prefix):
        server.kill()
        raise SystemExit("unexpected first line %r (stderr: %s)" % (line, server.stderr.read()))
    return server, int(line[len(prefix):].rstrip("/\n"))


def request(port, target, method="GET", host=None, timeout=60, headers=(), address="127.0.0.1"):
    """One request on its own connection: (status, headers, body)."""
    with socket.create_connection((address, port), timeout=timeout) as s:
        head = "%s %s HTTP/1.1\r\nConnection: close\r\n" % (method, target)
        if host != "":
            head += "Host: %s\r\n" % (host or "127.0.0.1:%d" % port)
        for name, value in headers:
            head += "%s: %s\r\n" % (name, value)
        s.sendall((head + "\r\n").encode())
        data = b""
        while True:
            chunk = s.recv(1 << 16)
            if not chunk:
                break
            data += chunk
    header, _, body = data.partition(b"\r\n\r\n")
    lines = header.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    headers = {k.lower(): v.strip() for k, _, v in (l.partition(":") for l in lines[1:])}
    return status, headers, body


def png_image(data):
    """(width, height, channels, rows) of an 8-bit RGB or RGBA non-interlaced PNG."""
    pos, idat, width, height, n = 8, b"", 0, 0, 3
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height = struct.unpack(">II", chunk[:8])
            assert chunk[8:10] in (b"\x08\x02", b"\x08\x06") and chunk[12] == 0
            n = 3 if chunk[9] == 2 else 4
        elif kind == b"IDAT":
            idat += chunk
        pos += 12 + length
    raw, stride, rows, prev = zlib.decompress(idat), width * n, [], bytearray(width * n)
    for y in range(height):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - n] if i >= n else 0
            b, c = prev[i], prev[i - n] if i >= n else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, n, rows


def png_pixels(data):
    """The RGB rows of an 8-bit RGB non-interlaced PNG."""
    width, height, n, rows = png_image(data)
    assert n == 3
    return width, height, rows


def rgba_png(width, height, pixel):
    """An 8-bit RGBA PNG whose pixel (x, y) is pixel(x, y), four codes."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(
            ">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + bytes(c for x in range(width) for c in pixel(x, y))
                   for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def exr_windows(data):
    """The display and data windows (xmin, ymin, xmax, ymax) of an OpenEXR file's header."""
    at, windows = 8, {}
    while data[at] != 0:
        name_end = data.index(b"\0", at)
        type_end = data.index(b"\0", name_end + 1)
        size = struct.unpack_from("<i", data, type_end + 1)[0]
        value = type_end + 5
        windows[data[at:name_end]] = struct.unpack_from("<4i", data, value) if size == 16 else None
        at = value + size
    return windows[b"displayWindow"], windows[b"dataWindow"]


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


# A texture file given at start, which requests name as "file".
plate = os.path.join(WORK, "plate.png")
command(["--texture", "uv", "--size", "96x64"], "plate.png")
server, port = start(["--texture", plate, "--first-order", "0.25"])
q = urllib.parse.quote

# The bytes the command writes for the same options.
cases = [
    ("size=64x48", ["--texture", plate, "--first-order", "0.25", "--size", "64x48"], "png"),
    ("first-order=0.125&second-order=-0.0625&samples=3&texture=checker&size=50x40",
     ["--first-order", "0.125", "--second-order", "-0.0625", "--samples", "3", "--size", "50x40"],
     "png"),
    ("", ["--texture", plate, "--first-order", "0.25"], "png"),
    ("fill=" + q("0.5,0.25,1") + "&work=on&filter=nearest&overscan=0.25&size=40x40&depth=16",
     ["--texture", plate, "--first-order", "0.25", "--fill", "0.5,0.25,1", "--filter", "nearest",
      "--overscan", "0.25", "--size", "40x40", "--depth", "16"], "png"),
    ("texture=uv&fill-texture=checker&inverse=on&size=32x32",
     ["--texture", "uv", "--first-order", "0.25", "--fill-texture", "checker", "--inverse",
      "--size", "32x32"], "png"),
    ("texture=uv&depth=float&size=48x48",
     ["--texture", "uv", "--first-order", "0.25", "--depth", "float", "--size", "48x48"], "exr"),
    # The border as data beyond the display window, as the command writes it.
    ("texture=uv&depth=float&overscan=0.1&size=48x36",
     ["--texture", "uv", "--first-order", "0.25", "--depth", "float", "--overscan", "0.1",
      "--size", "48x36"], "exr"),
    ("texture=uv&depth=float&inverse=on&size=48x48",
     ["--texture", "uv", "--first-order", "0.25", "--depth", "float", "--inverse", "--size",
      "48x48"], "exr"),
    # Through a display and view of the colour config, with a viewer's exposure and gamma.
    ("size=40x40&display=" + q("sRGB - Display") + "&view=" + q("ACES 1.0 - SDR Video"),
     ["--texture", plate, "--first-order", "0.25", "--size", "40x40", "--display",
      "sRGB - Display", "--view", "ACES 1.0 - SDR Video"], "png"),
    ("size=40x40&display=" + q("Rec.1886 Rec.709 - Display") + "&view=Un-tone-mapped&exposure=1.5"
     "&gamma=2",
     ["--texture", plate, "--first-order", "0.25", "--size", "40x40", "--display",
      "Rec.1886 Rec.709 - Display", "--view", "Un-tone-mapped", "--exposure", "1.5", "--gamma",
      "2"], "png"),
]
for i, (query, args, ext) in enumerate(cases):
    status, headers, body = request(port, "/render.%s?%s" % (ext, query))
    expected = command(args, "case%d.%s" % (i, ext))
    check("/render.%s?%s is the command's file" % (ext, query), status == 200 and body == expected,
          "%d, %d bytes against %d" % (status, len(body), len(expected)))
status, headers, body = request(port, "/render.png?size=64x48", method="HEAD")
check("HEAD answers the headers alone", status == 200 and body == b"" and
      headers.get("content-type") == "image/png", (status, headers, len(body)))

# A region is those pixels of the whole image.
_, _, whole = request(port, "/render.png?size=80x60&first-order=-0.5")
status, _, part = request(port, "/render.png?size=80x60&first-order=-0.5&region=10,20,30,25")
w, h, rows = png_pixels(whole)
pw, ph, prows = png_pixels(part)
check("a region is the same pixels as the whole image", status == 200 and (pw, ph) == (30, 25) and
      all(prows[y] == rows[20 + y][30:30 + 90] for y in range(25)), (status, pw, ph))

# An OpenEXR region keeps its place: its data window is where its pixels are in the whole
# image's, around the whole image's display window (the frame: 4 pixels in across, 3 down).
status, _, part = request(port, "/render.exr?size=48x36&overscan=0.1&region=10,20,30,16")
check("an OpenEXR region's data window is its place beside the frame",
      status == 200 and exr_windows(part) == ((0, 0, 39, 29), (6, 17, 35, 32)),
      (status, exr_windows(part) if status == 200 else None))

# The scene, as --print-scene prints it.
status, headers, body = request(port, "/scene.rws?first-order=0.5&texture=file")
printed = subprocess.run([COMMAND, "--print-scene", "--first-order", "0.5", "--texture", plate],
                         capture_output=True, check=True).stdout
check("/scene.rws is what --print-scene prints", status == 200 and body == printed,
      body.decode(errors="replace")[:200])
status, headers, body = request(port, "/scene.rws?inverse=on&texture=uv")
printed = subprocess.run([COMMAND, "--print-scene", "--first-order", "0.25", "--texture", "uv",
                          "--inverse"], capture_output=True, check=True).stdout
check("/scene.rws?inverse=on is the inverse's scene", status == 200 and body == printed and
      b"radialWarpInverse" in body, body.decode(errors="replace")[:200])

# Failures: the command's one-line messages, as text/plain.
refusals = [
    ("/render.png?samples=0", 400, "--samples: expected an integer from 1 to 16, got \"0\""),
    ("/render.png?texture=" + q("/etc/passwd"), 400,
     "--texture: expected \"checker\", \"uv\" or \"file\" (the image file given at start), got "
     "\"/etc/passwd\""),
    ("/render.exr?depth=8", 400, "--depth: OpenEXR files cannot hold depth 8 (they take half, float)"),
    ("/render.png?size=80x60&region=70,0,20,10", 400,
     "region 20x10 at (70, 0) is not inside the 80x60 image"),
    ("/render.png?size=8192x8192", 400, "size: 8192x8192 is more than the preview renders at once "
     "(16777216 pixels); ask for a region of it"),
    ("/render.png?threads=4", 400, None),
    ("/render.png?display=sRGB", 400,
     "--display: \"sRGB\" is no display of " + CONFIG +
     " (it has: sRGB - Display, Rec.1886 Rec.709 - Display)"),
    ("/render.png?display=" + q("sRGB - Display") + "&view=" + q("Un-tone-maped"), 400,
     "--view: \"Un-tone-maped\" is no view of display sRGB - Display in " + CONFIG +
     " (did you mean \"Un-tone-mapped\"?)"),
    ("/render.png?exposure=1", 400,
     "--exposure: only with --display or --view (a viewer's, for a review image)"),
    ("/render.png?channel=red", 400, "channel: expected \"colour\" or \"alpha\", got \"red\""),
    ("/render.exr?channel=alpha", 400,
     "channel: alpha is a view of the page, a PNG (/render.png) or its raw pixels (/view.rgba) only"),
    ("/nothing", 404, "/nothing: not found (see docs/preview.md)"),
    ("/render.png?size=" + "1" * 20000, 414, None),  # the server library's bound on a request
]
for target, want, message in refusals:
    status, headers, body = request(port, target)
    text = body.decode(errors="replace").rstrip("\n")
    check("%s is %d" % (target[:60], want), status == want and headers.get("content-type", "")
          .startswith("text/plain") and "\n" not in text and (message is None or text == message),
          "%d %r" % (status, text))
for method in ["POST", "PUT", "DELETE", "OPTIONS", "PATCH"]:
    status, headers, body = request(port, "/render.png", method=method)
    check(method + " is 405", status == 405 and headers.get("allow") == "GET, HEAD", status)
for host in ["evil.example:%d" % port, "127.0.0.1:1", "localhost", "127.0.0.2:%d" % port, ""]:
    status, _, body = request(port, "/", host=host)
    check("Host %r is 403" % host, status == 403, status)
for host in ["localhost:%d" % port, "127.0.0.1:%d" % port]:
    status, _, body = request(port, "/", host=host)
    check("Host %r gets the page" % host, status == 200 and b"radialWarp preview" in body, status)


# Pages elsewhere: a browser says where a request comes from (Sec-Fetch-Site, Origin); only the
# server's own page and the user's own address bar are answered, and no other page may embed what
# the server sends (Cross-Origin-Resource-Policy).
own = "http://127.0.0.1:%d" % port
for headers, want in [
        ([("Sec-Fetch-Site", "cross-site")], 403),
        ([("Sec-Fetch-Site", "same-site")], 403),
        ([("Sec-Fetch-Site", "same-origin"), ("Origin", own)], 200),
        ([("Sec-Fetch-Site", "none")], 200),
        ([("Origin", "http://evil.example")], 403),
        ([("Origin", "null")], 403),
        ([("Origin", "http://localhost:%d" % port)], 403),  # another origin, though this machine
        ([("Origin", own)], 200)]:
    for target in ["/render.png?size=16x16", "/", "/scene.rws"]:
        status, got, body = request(port, target, headers=headers)
        check("%s with %s is %d" % (target, headers, want), status == want and
              got.get("cross-origin-resource-policy") == "same-origin", (status, body[:200]))
for target in ["/nothing", "/render.png?samples=0", "/render.png?size=16x16"]:
    status, got, _ = request(port, target)
    check("%s has Cross-Origin-Resource-Policy: same-origin" % target,
          got.get("cross-origin-resource-policy") == "same-origin", got)

# One request's work is bounded (pixels x samples): what a view of the page asks for at most.
for target, want in [("/render.png?size=4096x4096&samples=16", 400),
                     ("/render.png?size=2048x2048&samples=9", 400),
                     ("/render.png?size=4096x4096&samples=9&region=0,0,1024,4096", 400),
                     ("/render.png?size=64x64&samples=16", 200)]:
    status, _, body = request(port, target)
    check("%s is %d" % (target, want), status == want and
          (want == 200 or body.startswith(b"samples: ")), (status, body[:200]))
status, _, body = request(port, "/")
check("the page knows the bound on a request's samples",
      b'"maxSamples":268435456' in body, body[:100])

# Query values: the whole of what follows the key's '=', decoded once, refused unless exactly a
# value; 400 bodies are one line of valid UTF-8.
for target in ["/render.png?first-order=junk=0.3", "/render.png?first-order=0.2;second-order=0.1",
               "/render.png?first-order=0.3%00junk", "/render.png?first-order=0.3%250",
               "/render.png?first-order=%", "/render.png?first-order=0.1%2", "/render.png?samples",
               "/render.png?a%0Ab=1", "/render.png?%C0%AE=1", "/render.png?a%00=1",
               "/render.png?first-order=%C0%AE", "/scene.rws?first-order=junk=0.3"]:
    status, _, body = request(port, target)
    try:
        text = body.decode("utf-8")
    except UnicodeDecodeError:
        text = None
    check("%s is 400 with one line of UTF-8" % target, status == 400 and text is not None and
          text.endswith("\n") and "\n" not in text[:-1] and
          all(c >= " " and c != "\x7f" for c in text[:-1]), (status, body))
status, _, body = request(port, "/scene.rws?first-order=0.125&second-order=%2D0.5&&")
check("a value decoded once, empty items skipped", status == 200 and
      b"setAttr warp.first_order 0.125;" in body and b"second_order -0.5;" in body, body[:300])


def status_within(port, target, seconds):
    """The status of one request, or None when it is not answered within `seconds`."""
    try:
        return request(port, target, timeout=seconds)[0]
    except OSError:
        return None


def still_answers(what):
    status, _, body = request(port, "/render.png?size=16x16", timeout=20)
    check("the server answers after " + what, status == 200 and body.startswith(b"\x89PNG"), status)


# Warm-up, then the memory the server holds while it serves.
for i in range(30):
    request(port, "/render.png?size=128x128&first-order=%g" % (i / 10))
rss_before = rss_kib(server.pid)

# Malformed requests: a bounded run of random bytes, each on its own connection.
rng = random.Random(20261218)
for i in range(300):
    junk = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 2048)))
    if rng.random() < 0.5:
        junk = b"GET /render.png?" + junk
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        try:
            s.sendall(junk + (b"\r\n\r\n" if i % 3 == 0 else b""))
            s.shutdown(socket.SHUT_WR)
            while s.recv(1 << 16):
                pass
        except OSError:
            pass
still_answers("300 requests of random bytes")

# Truncated requests: every prefix of a real one, closed at once.
whole_request = ("GET /render.png?size=24x24&first-order=0.3 HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
                 "User-Agent: test\r\n\r\n" % port).encode()
for cut in range(len(whole_request)):
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(whole_request[:cut])
        s.shutdown(socket.SHUT_WR)
        try:
            while s.recv(1 << 16):
                pass
        except OSError:
            pass
still_answers("every truncation of a request")

# Many connections at once, each with a request: all answered.
def one(i):
    return request(port, "/render.png?size=32x32&first-order=%g" % (i / 100), timeout=60)[0]


with concurrent.futures.ThreadPoolExecutor(max_workers=150) as pool:
    statuses = list(pool.map(one, range(150)))
check("150 connections at once are all answered", statuses == [200] * 150,
      {s: statuses.count(s) for s in set(statuses)})

# Idle connections time out: one that sends nothing, one that stops mid-request. The server's
# timeout is a few seconds; the client waits far longer, so that only a connection the server
# never closes fails, whatever the machine's load. The time taken is printed.
for what, data in [("an idle connection", b""), ("a connection stopped mid-request", b"GET /ren")]:
    s = socket.create_connection(("127.0.0.1", port), timeout=120)
    s.sendall(data)
    started = time.monotonic()
    try:
        closed = s.recv(1024) == b""
    except socket.timeout:
        closed = False
    except OSError:
        closed = True
    elapsed = time.monotonic() - started
    s.close()
    print("%s closed by the server after %.1f s" % (what, elapsed))
    check(what + " is closed by the server", closed, elapsed)

def sockets_of(pid):
    count = 0
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            count += os.readlink("/proc/%d/fd/%s" % (pid, fd)).startswith("socket:")
        except OSError:
            pass
    return count


def head_answer(data):
    """(status, body) of the one answer a connection got, or (None, data)."""
    header, _, body = data.partition(b"\r\n\r\n")
    return (int(header.split(b" ", 2)[1]) if header.startswith(b"HTTP/1.1 ") else None), body


# Header lines are bounded in number and in bytes: beyond either the answer is 431.
for what, lines in [("101 header lines", ["X-Line-%d: 1" % i for i in range(101)]),
                    ("17 KiB of header lines", ["X-Long-%d: %s" % (i, "v" * 1000) for i in range(17)])]:
    with socket.create_connection(("127.0.0.1", port), timeout=30) as c:
        c.sendall(("GET /render.png?size=8x8 HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n%s\r\n\r\n"
                   % (port, "\r\n".join(lines))).encode())
        data = b""
        try:
            while True:
                chunk = c.recv(1 << 16)
                if not chunk:
                    break
                data += chunk
        except OSError:
            pass
    status, body = head_answer(data)
    check("a request with %s is 431, one line" % what, status == 431 and
          body.endswith(b"\n") and b"\n" not in body[:-1], data[:300])
status, _, _ = request(port, "/render.png?size=8x8",
                       headers=[("X-Line-%d" % i, "1") for i in range(90)])
check("90 header lines are answered", status == 200, status)

# A flood of header lines on one connection: 16 MiB of 8-byte lines. The server answers 431 and
# closes the connection after a bounded amount, and its memory stays flat.
rss0 = rss_kib(server.pid)
sent = 0
flood = b"X: 123\r\n" * (1 << 17)  # 8 bytes a line, its line end included
with socket.create_connection(("127.0.0.1", port), timeout=30) as c:
    try:
        c.sendall(("GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n" % port).encode())
        while sent < (16 << 20):
            c.sendall(flood)
            sent += len(flood)
    except OSError:
        pass
grown = rss_kib(server.pid) - rss0
print("header flood: %d KiB sent before the server closed the connection; resident memory grew "
      "%d KiB" % (sent // 1024, grown))
check("a flood of header lines is cut off (%d KiB sent) with flat memory (%d KiB)"
      % (sent // 1024, grown), sent < (16 << 20) and (SANITIZED or grown < 8 * 1024),
      (sent, grown))
still_answers("a flood of header lines")

# Idle connections do not lock others out: 640 that send nothing, all from this address, while a
# request is answered; the server holds a bounded number of them.
idle = []
for i in range(640):
    try:
        idle.append(socket.create_connection(("127.0.0.1", port), timeout=30))
    except OSError:
        break
# The server closes the oldest as new ones come: wait until it has taken them all in.
deadline = time.monotonic() + 30
held = sockets_of(server.pid)
while held > 64 + 8 and time.monotonic() < deadline:
    time.sleep(0.2)
    held = sockets_of(server.pid)
status = status_within(port, "/render.png?size=16x16", 20)
check("a request is answered while 640 idle connections wait", len(idle) == 640 and status == 200,
      (len(idle), status))
check("the server holds at most 64 idle connections of one address (it held %d sockets)" % held,
      held <= 64 + 8, held)
for c in idle:
    c.close()

# Trickling clients: 32 connections each sending a header line every 3 s, for up to 8 lines. The
# 5 s bound is on the whole request head: each is closed before its fourth line; meanwhile other
# requests are answered.
def trickle(i):
    c = socket.create_connection(("127.0.0.1", port), timeout=30)
    lines = 0
    try:
        c.sendall(("GET /render.png?size=8x8 HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n" % port).encode())
        for lines in range(1, 9):
            time.sleep(3)
            c.sendall(b"X-Trickle: %d\r\n" % lines)
            # The server's close shows as EOF, or as a reset on a later send.
            c.setblocking(False)
            try:
                if c.recv(1) == b"":
                    break
            except BlockingIOError:
                pass
            c.setblocking(True)
    except OSError:
        pass
    c.close()
    return lines


with concurrent.futures.ThreadPoolExecutor(max_workers=32) as pool:
    trickled = pool.map(trickle, range(32))
    time.sleep(1)
    status = status_within(port, "/render.png?size=16x16", 20)
    trickled = list(trickled)
check("a request is answered while 32 connections trickle their heads", status == 200, status)
check("trickled heads are closed at the 5 s deadline (lines sent: %s)" % sorted(set(trickled)),
      max(trickled) <= 3, trickled)
still_answers("trickling clients")

# A client that closes mid-render: the render stops (the server's processor time stops growing)
# and the server answers the next request. The render is the most a request may ask for; a
# sixteenth of it (a band of its rows), rendered to the end first, tells what the whole costs. The
# client closes once the server has spent 0.3 s of processor time on the render, however long that
# takes on a loaded machine. A render stops between tiles, and a tile can take seconds in a debug
# build: the check waits until the server's processor time stops growing, and counts what the
# abandoned render cost in all.
heavy = "/render.png?size=4096x4096&samples=4"
cpu0 = cpu_seconds(server.pid)
status, _, _ = request(port, heavy + "&region=0,1920,4096,256", timeout=120)
sixteenth = cpu_seconds(server.pid) - cpu0
cpu0 = cpu_seconds(server.pid)
s = socket.create_connection(("127.0.0.1", port), timeout=10)
s.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % (heavy, port)).encode())
deadline = time.monotonic() + 120
while cpu_seconds(server.pid) - cpu0 < 0.3 and time.monotonic() < deadline:
    time.sleep(0.05)
busy = cpu_seconds(server.pid) - cpu0
s.close()
closed_at = time.monotonic()
deadline = closed_at + 60
cpu1 = cpu_seconds(server.pid)
after = None
while time.monotonic() < deadline:
    time.sleep(1.0)
    cpu2 = cpu_seconds(server.pid)
    if cpu2 - cpu1 < 0.05:
        after = cpu2 - cpu1
        break
    cpu1 = cpu2
spent = cpu_seconds(server.pid) - cpu0
stopped_in = time.monotonic() - closed_at
started = time.monotonic()
still_answers("a client closed mid-render")
print("client closed mid-render: after %.2f s of processor time; stopped within %.1f s, %.2f s in "
      "all (the whole render costs about %.2f s); the next request answered in %.2f s"
      % (busy, stopped_in, spent, 16 * sixteenth, time.monotonic() - started))
check("a render whose client closed stops", status == 200 and busy >= 0.3 and after is not None
      and spent < 8 * sixteenth,
      "%.2f s of processor time while it ran, %.2f s in all (the whole about %.2f s), still busy "
      "%.0f s after the client closed" % (busy, spent, 16 * sixteenth, stopped_in))

for i in range(100):
    request(port, "/render.png?size=128x128&first-order=%g" % (i / 10))
rss_after = rss_kib(server.pid)
check("the server's memory stays flat (resident %d KiB before, %d KiB after)" %
      (rss_before, rss_after), SANITIZED or rss_after - rss_before < 24 * 1024,
      rss_after - rss_before)

server.send_signal(signal.SIGTERM)
check("SIGTERM ends the server with status 0", server.wait(timeout=20) == 0)

# Started from a scene file: its network, with the settings that are not the network's.
scene_file = os.path.join(WORK, "start.rws")
with open(scene_file, "wb") as f:
    f.write(subprocess.run([COMMAND, "--print-scene", "--first-order", "-0.25", "--texture", "uv"],
                           capture_output=True, check=True).stdout)
scene_server, scene_port = start(["--scene", scene_file])
status, _, body = request(scene_port, "/render.png?size=40x30&samples=2")
expected = command(["--scene", scene_file, "--size", "40x30", "--samples", "2"], "scene.png")
check("started from a scene: its image is the command's", status == 200 and body == expected,
      status)
status, _, body = request(scene_port, "/render.png?first-order=0.1")
check("started from a scene: a key of the network is refused", status == 400 and
      body.decode().strip() == "--first-order excludes --scene", body)
status, _, body = request(scene_port, "/scene.rws")
check("started from a scene: /scene.rws is its scene", status == 200 and
      b"setAttr warp.first_order -0.25;" in body, body[:200])
scene_server.send_signal(signal.SIGTERM)
scene_server.wait(timeout=20)

# The alpha view: a texture whose alpha is known (rising across the columns, clear in a corner),
# warped so that the fill (clear) shows too. The view's grey is the alpha channel of the command's
# file; the colour view and the download are the command's file itself.
alpha_plate = os.path.join(WORK, "alpha-plate.png")
with open(alpha_plate, "wb") as f:
    f.write(rgba_png(64, 48, lambda x, y: (200, 4 * y, 255 - 3 * x,
                                           0 if x < 8 and y < 8 else 4 * x + 3)))
alpha_server, alpha_port = start(["--texture", alpha_plate, "--first-order", "-0.3"])
expected = command(["--texture", alpha_plate, "--first-order", "-0.3", "--size", "64x48"],
                   "alpha-command.png")
ew, eh, en, erows = png_image(expected)
for query in ["size=64x48", "size=64x48&channel=colour"]:
    status, _, body = request(alpha_port, "/render.png?" + query)
    check("a texture with alpha: /render.png?%s is the command's file, alpha and all" % query,
          status == 200 and body == expected and en == 4, (status, len(body), len(expected), en))
for query, x0, y0 in [("size=64x48&channel=alpha", 0, 0),
                      ("size=64x48&channel=alpha&region=5,7,40,30", 5, 7)]:
    status, _, body = request(alpha_port, "/render.png?" + query)
    w, h, n, rows = png_image(body) if status == 200 else (0, 0, 0, [])
    want = [bytes(c for x in range(x0, x0 + w) for c in [erows[y0 + y][4 * x + 3]] * 3)
            for y in range(h)]
    check("the alpha view (%s) is the command's alpha as grey" % query, status == 200 and n == 3
          and rows == want and len(set(b"".join(want))) > 20, (status, w, h, n))
status, _, body = request(alpha_port, "/render.png?size=24x16&channel=alpha&texture=checker")
w, h, n, rows = png_image(body) if status == 200 else (0, 0, 0, [])
check("the alpha view of an image without alpha is opaque: white", status == 200 and
      (w, h, n) == (24, 16, 3) and set(b"".join(rows)) == {255}, (status, w, h, n))
status, _, body = request(alpha_port,
                          "/render.png?size=24x16&channel=alpha&texture=checker&region=20,0,8,8")
check("the alpha view of a region outside the image is refused", status == 400 and
      body.startswith(b"region 8x8 at (20, 0) is not inside"), (status, body))


def rgba_of_png(data):
    """The pixels of an 8-bit PNG as raw RGBA bytes (alpha 255 where it has none)."""
    w, h, n, rows = png_image(data)
    if n == 3:
        rows = [bytes(c for i in range(0, len(r), 3) for c in (r[i], r[i + 1], r[i + 2], 255))
                for r in rows]
    return "%dx%d" % (w, h), b"".join(rows)


# The view's raw pixels are the PNG view's, decoded: colour (with and without alpha), through a
# display, a region of an image with overscan, the alpha view.
for query in ["size=64x48", "size=64x48&texture=checker", "size=64x48&channel=alpha",
              "size=64x48&channel=alpha&region=5,7,40,30", "size=24x16&texture=checker&channel=alpha",
              "size=80x60&overscan=0.2&region=10,5,30,20&samples=2",
              "size=40x40&texture=checker&display=" + q("sRGB - Display") + "&view=" +
              q("ACES 1.0 - SDR Video") + "&exposure=1"]:
    _, _, png = request(alpha_port, "/render.png?" + query)
    status, headers, raw = request(alpha_port, "/view.rgba?" + query)
    size, want = rgba_of_png(png)
    check("/view.rgba?%s is the PNG view's pixels" % query, status == 200 and raw == want and
          headers.get("x-radialwarp-size") == size and
          headers.get("content-type") == "application/octet-stream",
          (status, len(raw), len(want), headers.get("x-radialwarp-size"), size))
status, _, body = request(alpha_port, "/view.rgba?size=64x48&region=60,0,8,8")
check("/view.rgba of a region outside the image is 400", status == 400 and
      body.startswith(b"region 8x8 at (60, 0) is not inside"), (status, body))
alpha_server.send_signal(signal.SIGTERM)
alpha_server.wait(timeout=20)

# Requests of one network keep its networks (X-Radialwarp-Networks: kept), their values set: the
# files are the command's all the same, the alpha's networks included (their fill stays clear);
# another network (a texture changed) is built anew, and the networks before it are dropped.
kept_server, kept_port = start(["--texture", alpha_plate, "--first-order", "0.6"])
base = ["--texture", alpha_plate, "--size", "48x40"]
for query, args, want in [
        ("size=48x40&fill=" + q("0.2,0.3,0.4"), base + ["--first-order", "0.6", "--fill",
                                                       "0.2,0.3,0.4"], "new"),
        ("size=48x40&fill=" + q("1,0,0.5") + "&first-order=0.7&second-order=-0.3",
         base + ["--first-order", "0.7", "--second-order", "-0.3", "--fill", "1,0,0.5"], "kept"),
        ("size=48x40&fill=" + q("1,0,0.5") + "&work=off",
         base + ["--first-order", "0.6", "--fill", "1,0,0.5", "--work", "off"], "kept"),
        ("size=48x40&fill=" + q("1,0,0.5") + "&texture=checker",
         ["--size", "48x40", "--first-order", "0.6", "--fill", "1,0,0.5"], "new"),
        ("size=48x40&fill=" + q("1,0,0.5"), base + ["--first-order", "0.6", "--fill", "1,0,0.5"],
         "new")]:
    status, headers, body = request(kept_port, "/render.png?" + query)
    expected = command(args, "kept.png")
    networks = headers.get("x-radialwarp-networks")
    check("%s: the command's file, networks %s" % (query, want), status == 200 and
          body == expected and networks == want, (status, networks, len(body), len(expected)))
    status, _, body = request(kept_port, "/render.png?channel=alpha&" + query)
    ew, eh, en, erows = png_image(expected)
    w, h, n, rows = png_image(body)
    check("... and its alpha view the command's alpha", en != 4 or rows == [
        bytes(c for x in range(ew) for c in [erows[y][4 * x + 3]] * 3) for y in range(eh)],
        (en, n))
kept_server.send_signal(signal.SIGTERM)
kept_server.wait(timeout=20)

# Requests waiting for a render share the texture read at start: 30 of them, behind two long
# renders, cost no copy of it each (a 24 MiB texture; one thread per render keeps the two long).
big = os.path.join(WORK, "big.exr")
command(["--texture", "uv", "--size", "2048x1024", "--depth", "float"], "big.exr")
texture_kib = 2048 * 1024 * 3 * 4 // 1024
shared, shared_port = start(["--texture", big, "--threads", "1"])
request(shared_port, "/render.png?size=64x64")
rss_start = rss_kib(shared.pid)


def send(port, target):
    c = socket.create_connection(("127.0.0.1", port), timeout=120)
    c.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nConnection: close\r\n\r\n"
               % (target, port)).encode())
    return c


def answer(c):
    data = b""
    try:
        while True:
            chunk = c.recv(1 << 16)
            if not chunk:
                break
            data += chunk
    except OSError:
        pass
    c.close()
    return int(data.split(b" ", 2)[1]) if data.startswith(b"HTTP/1.1 ") else None


blockers = [send(shared_port, "/render.png?size=1024x1024&samples=16&first-order=%d" % i)
            for i in range(2)]
time.sleep(0.5)
waiters = [send(shared_port, "/render.png?size=64x64&first-order=0.%d" % i) for i in range(30)]
peak = 0
for _ in range(20):  # two seconds: every waiting request has built its network by then
    time.sleep(0.1)
    peak = max(peak, rss_kib(shared.pid))
for c in blockers:
    c.close()
statuses = [answer(c) for c in waiters]
print("30 requests waiting behind two renders: resident %d KiB before, %d KiB at most "
      "(the texture is %d KiB)" % (rss_start, peak, texture_kib))
check("requests waiting for a render share the start texture (resident memory grew %d KiB, "
      "the texture is %d KiB)" % (peak - rss_start, texture_kib),
      SANITIZED or peak - rss_start < 4 * texture_kib, peak - rss_start)
check("... and are answered once the renders are cancelled", statuses == [200] * 30, statuses)
shared.send_signal(signal.SIGTERM)
shared.wait(timeout=20)

# --listen: every address of the machine. A warning line says the page is open to the network; the
# printed address works; the names the server can be reached by are accepted as Host; IPv4 clients
# of 127.0.0.1 are served when it listens on "::".
for listen, shown, clients in [
        ("0.0.0.0", "127.0.0.1", [("127.0.0.1", "0.0.0.0"), ("127.0.0.1", "127.0.0.1")]),
        ("::", "[::1]", [("::1", "[::1]"), ("127.0.0.1", "127.0.0.1"), ("::1", "[::]")])]:
    wide, wide_port = start(["--listen", listen], shown=shown)
    status, _, body = request(wide_port, "/", address=shown.strip("[]"),
                              host="%s:%d" % (shown, wide_port))
    check("--listen %s: the printed address serves the page" % listen, status == 200, status)
    for address, name in clients:
        status, _, _ = request(wide_port, "/render.png?size=8x8", address=address,
                               host="%s:%d" % (name, wide_port))
        check("--listen %s: a client of %s with Host %s is served" % (listen, address, name),
              status == 200, status)
    status, _, _ = request(wide_port, "/", address="127.0.0.1",
                           host="evil.example:%d" % wide_port)
    check("--listen %s: another name is still 403" % listen, status == 403, status)
    wide.send_signal(signal.SIGTERM)
    wide.wait(timeout=20)
    warning = wide.stderr.read()
    check("--listen %s: one warning line says the page is served to the network" % listen,
          warning.startswith("radialwarp-render: warning: --listen %s: " % listen) and
          warning.count("\n") == 1 and "every machine" in warning, warning)
loop, loop_port = start(["--listen", "127.0.0.1"])
loop.send_signal(signal.SIGTERM)
loop.wait(timeout=20)
check("--listen 127.0.0.1 warns of nothing", loop.stderr.read() == "")

# Start-up: usage errors, an address that is not this machine's, a port that is taken.
for args, status, message in [
        (["--serve", "--output", "x.png"], 2, "radialwarp-render: --output excludes --serve"),
        (["--port", "9"], 2, "radialwarp-render: --port requires --serve"),
        (["--serve", "--frames", "1-2"], 2, "radialwarp-render: --serve excludes --frames"),
        (["--serve", "--keep-going"], 2, "radialwarp-render: --serve excludes --keep-going"),
        (["--serve", "--port", "65536"], 2,
         "radialwarp-render: --port: expected an integer from 0 to 65535, got \"65536\""),
        (["--serve", "--listen", "192.0.2.1", "--port", "0"], 1, None),
        (["--serve", "--texture", os.path.join(WORK, "missing.png")], 1, None)]:
    run = subprocess.run([COMMAND, *args], capture_output=True, text=True, timeout=20)
    line = run.stderr.rstrip("\n")
    check("%s exits %d with one line" % (" ".join(args), status),
          run.returncode == status and "\n" not in line and line.startswith("radialwarp-render: ")
          and (message is None or line == message), "%d %r" % (run.returncode, run.stderr))
taken, taken_port = start([])
run = subprocess.run([COMMAND, "--serve", "--port", str(taken_port)], capture_output=True, text=True,
                     timeout=20)
check("a port that is taken exits 1", run.returncode == 1 and "--listen: cannot listen on "
      "127.0.0.1:%d" % taken_port in run.stderr, run.stderr)
taken.send_signal(signal.SIGINT)
check("SIGINT ends the server with status 0", taken.wait(timeout=20) == 0)

print("%d passed, %d failed" % (passed, failed))
sys.exit(0 if failed == 0 else 1)
