#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The preview server's HTTP interface and its failures, against `radialwarp-render --serve`.

python3 http_test.py RADIALWARP_RENDER WORK_FOLDER

Checks that images are the bytes the command writes, that bad requests get the command's one-line
messages, and that malformed, truncated, idle, abandoned and many concurrent connections leave the
server answering with flat memory. Every connection goes to the server on 127.0.0.1; every loop is
bounded. Prints one line per check and "N passed, N failed" last.
"""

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


def start(args):
    server = subprocess.Popen([COMMAND, "--serve", "--port", "0", *args], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)
    line = server.stdout.readline()
    prefix = "radialwarp-render: serving http://127.0.0.1:"
    if not line.startswith(prefix):
        raise SystemExit("unexpected first line %r (stderr: %s)" % (line, server.stderr.read()))
    return server, int(line[len(prefix):].rstrip("/\n"))


def request(port, target, method="GET", host=None, timeout=60):
    """One request on its own connection: (status, headers, body)."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        head = "%s %s HTTP/1.1\r\nConnection: close\r\n" % (method, target)
        if host != "":
            head += "Host: %s\r\n" % (host or "127.0.0.1:%d" % port)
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


def png_pixels(data):
    """The RGB rows of an 8-bit RGB non-interlaced PNG."""
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height = struct.unpack(">II", chunk[:8])
            assert chunk[8:10] == b"\x08\x02" and chunk[12] == 0
        elif kind == b"IDAT":
            idat += chunk
        pos += 12 + length
    raw, stride, rows, prev = zlib.decompress(idat), width * 3, [], bytearray(width * 3)
    for y in range(height):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b, c = prev[i], prev[i - 3] if i >= 3 else 0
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
    return width, height, rows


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

# A client that closes mid-render: the render stops (the server's processor time stops growing)
# and the server answers the next request. The client closes once the server has spent 0.3 s of
# processor time on the render, however long that takes on a loaded machine. A render stops
# between tiles, and a tile of this one can take seconds in a debug build: the check waits until
# the server's processor time stops growing. The whole render would take well over a minute even
# on 16 cores, so a stop within the deadline is the cancellation.
cpu0 = cpu_seconds(server.pid)
s = socket.create_connection(("127.0.0.1", port), timeout=10)
s.sendall(("GET /render.png?size=4096x4096&samples=16 HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n"
           % port).encode())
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
stopped_in = time.monotonic() - closed_at
started = time.monotonic()
still_answers("a client closed mid-render")
print("client closed mid-render: after %.2f s of processor time; stopped within %.1f s; the next "
      "request answered in %.2f s" % (busy, stopped_in, time.monotonic() - started))
check("a render whose client closed stops", busy >= 0.3 and after is not None,
      "%.2f s of processor time while it ran, still busy %.0f s after the client closed"
      % (busy, stopped_in))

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

# Start-up: usage errors, an address that is not this machine's, a port that is taken.
for args, status, message in [
        (["--serve", "--output", "x.png"], 2, "radialwarp-render: --output excludes --serve"),
        (["--port", "9"], 2, "radialwarp-render: --port requires --serve"),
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
