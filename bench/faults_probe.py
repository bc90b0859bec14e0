#!/usr/bin/env python3
"""Probes korvel-mcp --http under the faults a team server meets, on loopback,
and prints one figure for each:

  timeout   answer times of 100 sessions' calls to a hung upstream with
            KORVEL_CALL_TIMEOUT=2 (more calls than the 40 call threads)
  fds       CPU used in the 10 s after 400 silent connections arrive at a
            process limited to 256 descriptors, and how long a new client
            then waits for its initialize answer
  cap       with KORVEL_HTTP_MAX_SESSIONS=1 and KORVEL_HTTP_SESSION_IDLE=5,
            how long after the one session's last request a new session is
            admitted, and the first 503's Retry-After
  drain     the timeline of SIGTERM while a call hangs: a new request on an
            open connection, the hung call's answer, the exit and its status
  replay    resident memory after 300 idle sessions each had 16 answers of
            about 60 KB sent as event streams (the answers a session keeps
            for a client that reconnects), with the default bounds

Usage: bench/faults_probe.py BINARY [PROBE...]   (every probe by default)
Every run is bounded and talks only to 127.0.0.1.
"""
import http.client
import json
import os
import resource
import signal
import socket
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

DOCUMENT = json.dumps({
    "openapi": "3.0.0",
    "info": {"title": "hung", "version": "1"},
    "paths": {"/hang": {"get": {"operationId": "hang",
                                "responses": {"200": {"description": "ok"}}}}},
}).encode()
INITIALIZE = json.dumps({
    "jsonrpc": "2.0", "id": 1, "method": "initialize",
    "params": {"protocolVersion": "2025-06-18", "capabilities": {},
               "clientInfo": {"name": "probe", "version": "1"}}})
CALL = json.dumps({"jsonrpc": "2.0", "id": 2, "method": "tools/call",
                   "params": {"name": "callOperation", "arguments": {"name": "hang"}}})


class HungUpstream(BaseHTTPRequestHandler):
    """Serves the description; every operation hangs until released (60 s at most)."""
    release = threading.Event()
    reached = threading.Event()

    def do_GET(self):
        if self.path == "/openapi.json":
            body = DOCUMENT
        else:
            HungUpstream.reached.set()
            HungUpstream.release.wait(60)
            body = b"late"
        try:
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        except OSError:
            pass

    def log_message(self, *args):
        pass


class Server:
    """korvel-mcp --http on a free loopback port, its stderr collected."""

    def __init__(self, binary, env, open_files=None):
        def limit():
            if open_files:
                resource.setrlimit(resource.RLIMIT_NOFILE, (open_files, open_files))
        self.lines = []
        self.proc = subprocess.Popen(
            [binary, "--http", "127.0.0.1:0"], env={**os.environ, **env},
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            text=True, preexec_fn=limit)
        self.ready = threading.Event()
        self.port = 0
        threading.Thread(target=self._read, daemon=True).start()
        if not self.ready.wait(20):
            raise RuntimeError("not serving: " + "".join(self.lines))

    def _read(self):
        for line in self.proc.stderr:
            self.lines.append(line)
            marker = "serving MCP over HTTP at http://127.0.0.1:"
            if marker in line:
                self.port = int(line.split(marker)[1].split("/")[0])
                self.ready.set()

    def cpu_seconds(self):
        with open(f"/proc/{self.proc.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def log(self):
        return "".join(self.lines)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


def post(port, body, session=None, conn=None, timeout=60):
    """POSTs one message; returns (status, headers, body), or (None, error, '')."""
    own = conn is None
    conn = conn or http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    headers = {"Content-Type": "application/json",
               "Accept": "application/json, text/event-stream"}
    if session:
        headers["Mcp-Session-Id"] = session
    try:
        conn.request("POST", "/mcp", body, headers)
        res = conn.getresponse()
        return res.status, dict(res.getheaders()), res.read().decode()
    except (OSError, http.client.HTTPException) as e:
        return None, repr(e), ""
    finally:
        if own:
            conn.close()


def initialize(port, conn=None):
    status, headers, _ = post(port, INITIALIZE, conn=conn)
    if status != 200:
        return None
    session = headers.get("Mcp-Session-Id")
    post(port, '{"jsonrpc":"2.0","method":"notifications/initialized"}', session, conn=conn)
    return session


def upstream():
    HungUpstream.release.clear()
    HungUpstream.reached.clear()
    server = ThreadingHTTPServer(("127.0.0.1", 0), HungUpstream)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, f"http://127.0.0.1:{server.server_address[1]}"


def kind(body):
    try:
        answer = json.loads(body)
    except ValueError:
        return body[:60] or "(empty)"
    if "error" in answer:
        return f"error {answer['error']['code']}"
    text = answer["result"]["content"][0]["text"]
    return "never started" if "never sent" in text else text[:40]


def probe_timeout(binary):
    up, url = upstream()
    server = Server(binary, {"KORVEL_API_URL": url, "KORVEL_CALL_TIMEOUT": "2"})
    try:
        sessions = [initialize(server.port) for _ in range(100)]
        times, kinds = [], {}

        def call(session):
            start = time.monotonic()
            status, _, body = post(server.port, CALL, session)
            times.append(time.monotonic() - start)
            k = kind(body) if status == 200 else f"HTTP {status}"
            kinds[k] = kinds.get(k, 0) + 1
        threads = [threading.Thread(target=call, args=(s,)) for s in sessions]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        times.sort()
        print(f"timeout: 100 calls, KORVEL_CALL_TIMEOUT=2: answered in min {times[0]:.2f} s, "
              f"p50 {times[len(times) // 2]:.2f} s, max {times[-1]:.2f} s; {kinds}")
    finally:
        HungUpstream.release.set()
        server.stop()
        up.shutdown()


def probe_fds(binary):
    server = Server(binary, {"KORVEL_API_URL": "http://127.0.0.1:9"}, open_files=256)
    sockets = []
    try:
        cpu0, wall0 = server.cpu_seconds(), time.monotonic()
        for _ in range(400):
            sockets.append(socket.create_connection(("127.0.0.1", server.port)))
        start = time.monotonic()
        served = initialize(server.port) is not None
        waited = time.monotonic() - start
        time.sleep(max(0.0, 10 - (time.monotonic() - wall0)))
        cpu, wall = server.cpu_seconds() - cpu0, time.monotonic() - wall0
        logged = server.log().count("out of file descriptors")
        print(f"fds: limit 256, 400 silent connections: CPU {cpu:.2f} s in {wall:.1f} s; "
              f"new client {'served' if served else 'NOT served'} after {waited:.2f} s; "
              f"'out of file descriptors' logged {logged} time(s)")
    finally:
        for s in sockets:
            s.close()
        server.stop()


def probe_cap(binary):
    server = Server(binary, {"KORVEL_API_URL": "http://127.0.0.1:9",
                             "KORVEL_HTTP_MAX_SESSIONS": "1",
                             "KORVEL_HTTP_SESSION_IDLE": "5"})
    try:
        initialize(server.port)
        last_request = time.monotonic()
        retry_after = None
        while time.monotonic() - last_request < 40:
            status, headers, _ = post(server.port, INITIALIZE)
            if status == 200:
                break
            if retry_after is None:
                retry_after = headers.get("Retry-After", "none")
            time.sleep(0.1)
        print(f"cap: 1 session idle after 5 s: a new session admitted "
              f"{time.monotonic() - last_request:.1f} s after its last request; "
              f"first 503's Retry-After: {retry_after}")
    finally:
        server.stop()


def probe_drain(binary):
    up, url = upstream()
    server = Server(binary, {"KORVEL_API_URL": url})
    try:
        caller = initialize(server.port)
        open_conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=30)
        initialize(server.port, conn=open_conn)
        answer = {}

        def call():
            answer["status"], _, body = post(server.port, CALL, caller)
            answer["at"] = time.monotonic()
            answer["kind"] = kind(body)
        t = threading.Thread(target=call)
        t.start()
        HungUpstream.reached.wait(10)
        start = time.monotonic()
        server.proc.send_signal(signal.SIGTERM)
        time.sleep(0.2)
        status, headers, _ = post(server.port, '{"jsonrpc":"2.0","id":9,"method":"ping"}',
                                  conn=open_conn)
        new_request = (f"HTTP {status}, Retry-After {headers.get('Retry-After', 'none')}"
                       if status else f"failed ({headers})")
        code = server.proc.wait(30)
        exited = time.monotonic() - start
        t.join(30)
        last = server.log().strip().splitlines()[-1].split(" ", 2)[-1]
        print(f"drain: new request during drain: {new_request}; hung call answered "
              f"{answer.get('at', start) - start:.2f} s after SIGTERM (HTTP "
              f"{answer.get('status')}, {answer.get('kind')}); exit status {code} after "
              f"{exited:.2f} s; last log line '{last}'")
    finally:
        HungUpstream.release.set()
        server.stop()
        up.shutdown()


class BigUpstream(BaseHTTPRequestHandler):
    """Serves the description and, for every operation, a JSON list of about 60 KB."""
    document = json.dumps({
        "openapi": "3.0.0", "info": {"title": "big", "version": "1"},
        "paths": {"/big": {"get": {"operationId": "big",
                                   "responses": {"200": {"description": "ok"}}}}},
    }).encode()
    body = json.dumps([{"id": i, "name": f"item {i:05d}", "note": "x" * 40}
                       for i in range(800)]).encode()

    def do_GET(self):
        body = self.document if self.path == "/openapi.json" else self.body
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS"):
                return int(line.split()[1]) / 1024
    return 0.0


def probe_replay(binary, sessions=300, answers=16):
    up = ThreadingHTTPServer(("127.0.0.1", 0), BigUpstream)
    up.daemon_threads = True
    threading.Thread(target=up.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{up.server_address[1]}"
    server = Server(binary, {"KORVEL_API_URL": url, "KORVEL_SPEC_URL": url + "/openapi.json"})
    call = json.dumps({"jsonrpc": "2.0", "id": 2, "method": "tools/call",
                       "params": {"name": "callOperation", "arguments": {"name": "big"}}})
    try:
        before = rss_mb(server.proc.pid)
        sizes = []

        def session_calls(_):
            conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=60)
            session = initialize(server.port, conn)
            for _ in range(answers):
                conn.request("POST", "/mcp", call, {"Content-Type": "application/json",
                                                    "Accept": "text/event-stream",
                                                    "Mcp-Session-Id": session})
                sizes.append(len(conn.getresponse().read()))
            conn.close()

        threads = [threading.Thread(target=session_calls, args=(i,)) for i in range(sessions)]
        for i in range(0, len(threads), 20):
            batch = threads[i:i + 20]
            for t in batch:
                t.start()
            for t in batch:
                t.join()
        time.sleep(1)
        print(f"replay: {sessions} sessions x {answers} answers of "
              f"{sum(sizes) // max(len(sizes), 1) // 1024} KB: RSS {before:.0f} MB -> "
              f"{rss_mb(server.proc.pid):.0f} MB")
    finally:
        server.stop()
        up.shutdown()


PROBES = {"timeout": probe_timeout, "fds": probe_fds, "cap": probe_cap, "drain": probe_drain,
          "replay": probe_replay}

if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    for name in sys.argv[2:] or PROBES:
        PROBES[name](sys.argv[1])
