#!/usr/bin/env python3
"""The scale service's speed and memory, measured as its clients meet them.

Starts scale-sim and qelscaled itself (127.0.0.1 only), measures, and stops
both by their pids. Every load is bounded in count and time.

  bench-qelscaled.py BIN_DIR [--records N] [--only PART,...] [--work DIR]

BIN_DIR holds qelscaled, scale-sim and fixed-rate-load. PART is weight,
stream, scales, records or memory (default: all). Prints one line per figure.
"""
import argparse
import base64
import json
import os
import re
import selectors
import shutil
import socket
import statistics
import subprocess
import tempfile
import time


def wait_for(path_or_pipe, needle, limit=30):
    end = time.time() + limit
    text = ""
    while time.time() < end:
        if isinstance(path_or_pipe, str):
            text = open(path_or_pipe).read()
        else:
            text += path_or_pipe.readline().decode()
        if needle in text:
            return text
        time.sleep(0.05) if isinstance(path_or_pipe, str) else None
    raise RuntimeError(f"'{needle}' did not come: {text}")


def simulator(bin_dir, *extra):
    sim = subprocess.Popen([os.path.join(bin_dir, "scale-sim"), "--pty", *extra], stdout=subprocess.PIPE)
    lines = wait_for(sim.stdout, "ready")
    return sim, re.search(r"pty (\S+)", lines).group(1)


def service(bin_dir, work, name, pty):
    """qelscaled on the simulator's line: the process and its port."""
    log = f"{work}/{name}.log"
    process = subprocess.Popen([os.path.join(bin_dir, "qelscaled"), "--port", pty, "--listen", "127.0.0.1:0",
                                "--archive", f"sqlite:{work}/{name}.sqlite"], stderr=open(log, "w"))
    return process, int(re.search(r":(\d+)/", wait_for(log, "scale scale: ready")).group(1))


class Http:
    """One kept-alive connection."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buffer = b""

    def get(self, target, method="GET"):
        self.sock.sendall(f"{method} {target} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n".encode())
        while b"\r\n\r\n" not in self.buffer:
            self.buffer += self.sock.recv(65536)
        head, _, rest = self.buffer.partition(b"\r\n\r\n")
        length = int(re.search(rb"Content-Length: (\d+)", head).group(1))
        while len(rest) < length:
            rest += self.sock.recv(1 << 20)
        self.buffer = rest[length:]
        return int(head[9:12]), rest[:length]


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * share))]


def scale_reply_times(pty, count):
    """SI straight on the simulator's line: the scale's own reply time."""
    import termios
    fd = os.open(pty, os.O_RDWR | os.O_NOCTTY)
    attributes = termios.tcgetattr(fd)
    attributes[4] = attributes[5] = termios.B9600
    attributes[3] &= ~(termios.ICANON | termios.ECHO)
    attributes[1] &= ~termios.OPOST
    termios.tcsetattr(fd, termios.TCSANOW, attributes)
    times = []
    for _ in range(count):
        start = time.perf_counter()
        os.write(fd, b"SI\r\n")
        reply = b""
        while not reply.endswith(b"\r\n"):
            reply += os.read(fd, 64)
        times.append(time.perf_counter() - start)
    os.close(fd)
    return times


def weight_overhead(bin_dir, work):
    sim_direct, pty_direct = simulator(bin_dir)
    direct = scale_reply_times(pty_direct, 300)
    sim_direct.terminate()
    sim, pty = simulator(bin_dir)
    server, port = service(bin_dir, work, "weight", pty)
    try:
        client = Http(port)
        times = []
        for _ in range(300):
            start = time.perf_counter()
            status, _ = client.get("/api/v1/scales/scale/weight")
            times.append(time.perf_counter() - start)
            assert status == 200
        for name, value in (("median", statistics.median), ("p99", lambda v: percentile(v, 0.99))):
            print(f"weight request: {name} {value(times) * 1000:.2f} ms, scale alone {value(direct) * 1000:.2f} ms, "
                  f"added {(value(times) - value(direct)) * 1000:.2f} ms")
    finally:
        server.terminate(); server.wait(); sim.terminate(); sim.wait()


def websocket(port, target):
    sock = socket.create_connection(("127.0.0.1", port))
    key = base64.b64encode(os.urandom(16)).decode()
    sock.sendall((f"GET {target} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                  f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
    head = b""
    while b"\r\n\r\n" not in head:
        head += sock.recv(4096)
    assert head.startswith(b"HTTP/1.1 101"), head
    sock.setblocking(False)
    return sock, head.partition(b"\r\n\r\n")[2]


def frames(buffer):
    messages = []
    while len(buffer) >= 2:
        length, header = buffer[1] & 0x7F, 2
        if length == 126:
            if len(buffer) < 4:
                break
            length, header = int.from_bytes(buffer[2:4], "big"), 4
        if len(buffer) < header + length:
            break
        messages.append(buffer[header:header + length])
        buffer = buffer[header + length:]
    return messages, buffer


def stream_clients(bin_dir, work, clients=200, seconds=10, interval_ms=200):
    sim, pty = simulator(bin_dir)
    server, port = service(bin_dir, work, "stream", pty)
    try:
        selector = selectors.DefaultSelector()
        readings = {}
        for i in range(clients):
            sock, rest = websocket(port, f"/api/v1/scales/scale/weight/stream?interval={interval_ms}")
            selector.register(sock, selectors.EVENT_READ, i)
            readings[i] = {"buffer": rest, "at": []}
        end = time.time() + seconds
        while time.time() < end:
            for key, _ in selector.select(timeout=0.1):
                state = readings[key.data]
                state["buffer"] += key.fileobj.recv(65536)
                messages, state["buffer"] = frames(state["buffer"])
                for message in messages:
                    reading = json.loads(message)
                    if "at" in reading:
                        state["at"].append(reading["at"])
        # Every client should have the same readings: those the scale gave.
        counts = [len(state["at"]) for state in readings.values()]
        every = set(readings[0]["at"])
        missing = sum(len(every - set(state["at"])) for state in readings.values())
        stamps = sorted(every)
        gaps = []
        from datetime import datetime
        parsed = [datetime.fromisoformat(s.replace("Z", "+00:00")) for s in stamps]
        for a, b in zip(parsed, parsed[1:]):
            gaps.append((b - a).total_seconds() * 1000)
        print(f"stream: {clients} clients for {seconds} s at {interval_ms} ms: readings per client "
              f"min {min(counts)} max {max(counts)} (expected about {seconds * 1000 // interval_ms}); "
              f"readings of the first client missing elsewhere: {missing}; interval mean "
              f"{statistics.mean(gaps):.1f} ms, median {statistics.median(gaps):.1f} ms, "
              f"p99 {percentile(gaps, 0.99):.1f} ms")
    finally:
        server.terminate(); server.wait(); sim.terminate(); sim.wait()


def scales_load(bin_dir, work, rate=2000, seconds=10):
    """GET /api/v1/scales at a fixed rate (fixed-rate-load), then as fast as wrk goes."""
    sim, pty = simulator(bin_dir)
    server, port = service(bin_dir, work, "scales", pty)
    try:
        out = subprocess.run([os.path.join(bin_dir, "fixed-rate-load"), str(port), "/api/v1/scales",
                              str(rate), str(seconds), "32"], capture_output=True, text=True, timeout=seconds + 30)
        print(f"GET /api/v1/scales at a fixed {rate} requests/s for {seconds} s over 32 connections: "
              f"{out.stdout.strip()}")
        wrk = shutil.which("wrk")
        if wrk:
            out = subprocess.run([wrk, "-t2", "-c32", "-d10s", "--latency",
                                  f"http://127.0.0.1:{port}/api/v1/scales"], capture_output=True, text=True).stdout
            rate = re.search(r"Requests/sec:\s+([\d.]+)", out).group(1)
            p99 = re.search(r"99%\s+(\S+)", out).group(1)
            print(f"GET /api/v1/scales as fast as wrk -t2 -c32 -d10s goes: {rate} requests/s, p99 {p99}")
        else:
            print("GET /api/v1/scales: wrk is not installed (scripts/setup.sh installs it)")
    finally:
        server.terminate(); server.wait(); sim.terminate(); sim.wait()


def process_cpu_seconds(pid):
    """User and system time of a process so far."""
    fields = open(f"/proc/{pid}/stat").read().rpartition(")")[2].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def records_pages(bin_dir, work, records):
    sim, pty = simulator(bin_dir, "--records", str(records))
    server, port = service(bin_dir, work, "records", pty)
    try:
        client = Http(port)
        client.get("/api/v1/scales/scale/collect", "POST")
        start = time.time()
        while True:
            _, body = client.get("/api/v1/scales/scale/collect")
            status = json.loads(body)
            if status["state"] != "running" or time.time() - start > 600:
                break
            time.sleep(0.5)
        print(f"collection of {records} records over a pseudo-terminal: {time.time() - start:.1f} s, {status['state']}")
        for round in ("first", "second"):
            # The round trips alone, then what this client's own JSON parser adds: Python's
            # parser takes longer over 18 MB than the service takes to make them. The
            # service's CPU time tells its share apart from a loaded machine's.
            cpu_before = process_cpu_seconds(server.pid)
            trips, parsing = 0.0, 0.0
            after, count, more, size = 0, 0, True, 0
            while more:
                start = time.perf_counter()
                _, body = client.get(f"/api/v1/scales/scale/records?limit=10000&after_id={after}")
                trips += time.perf_counter() - start
                size += len(body)
                start = time.perf_counter()
                page = json.loads(body)
                parsing += time.perf_counter() - start
                count += len(page["records"])
                more = page["more"]
                after = page["records"][-1]["recordId"] if page["records"] else after
            print(f"/records ({round} time): {count} records in pages of 10000 ({size / 1e6:.1f} MB of JSON): "
                  f"HTTP round trips {trips:.3f} s (service CPU "
                  f"{process_cpu_seconds(server.pid) - cpu_before:.2f} s), the client's JSON parse "
                  f"{parsing:.3f} s more")
    finally:
        server.terminate(); server.wait(); sim.terminate(); sim.wait()


def idle_memory(bin_dir, work):
    sims = [simulator(bin_dir) for _ in range(4)]
    config = f"{work}/four.conf"
    with open(config, "w") as file:
        file.write(f"listen = 127.0.0.1:0\narchive = sqlite:{work}/four.sqlite\n")
        for i, (_, pty) in enumerate(sims):
            file.write(f"[scale{i}]\nport = {pty}\n")
    service = subprocess.Popen([os.path.join(bin_dir, "qelscaled"), "--config", config],
                               stderr=open(f"{work}/four.log", "w"))
    try:
        for i in range(4):
            wait_for(f"{work}/four.log", f"scale scale{i}: ready")
        time.sleep(10)
        rss = re.search(r"VmRSS:\s+(\d+) kB", open(f"/proc/{service.pid}/status").read()).group(1)
        print(f"resident memory with 4 idle scales: {int(rss) / 1024:.1f} MiB")
    finally:
        service.terminate(); service.wait()
        for sim, _ in sims:
            sim.terminate(); sim.wait()


PARTS = ("weight", "stream", "scales", "records", "memory")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin_dir")
    parser.add_argument("--records", type=int, default=100000)
    parser.add_argument("--only", default=",".join(PARTS))
    parser.add_argument("--work", help="a folder to keep the archives in between runs (then a second "
                                       "run's collection is incremental)")
    options = parser.parse_args()
    parts = options.only.split(",")
    with tempfile.TemporaryDirectory(prefix="bench-qelscaled-") as temporary:
        work = options.work or temporary
        os.makedirs(work, exist_ok=True)
        if "weight" in parts:
            weight_overhead(options.bin_dir, work)
        if "stream" in parts:
            stream_clients(options.bin_dir, work)
        if "scales" in parts:
            scales_load(options.bin_dir, work)
        if "records" in parts:
            records_pages(options.bin_dir, work, options.records)
        if "memory" in parts:
            idle_memory(options.bin_dir, work)


if __name__ == "__main__":
    main()
