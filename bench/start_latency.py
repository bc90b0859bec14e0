#!/usr/bin/env python3
"""How soon korvel-mcp answers after it starts, on a large description.

Serves the description from a loopback HTTP server, starts korvel-mcp on
standard input and output, and sends initialize at once. Prints the median
over the rounds of: start to the initialize answer; start to the log line
that says the description is loaded; start to the answer of a search sent
right after initialize (it waits for the description); and, once the
description has been in for half a second, the first and the second search
of a session. With --peer, also times start to the initialize answer of the
bridge that bench/http_bench.sh installs into bench/.cache/, over standard
input and output with the description from the same server.

Usage: bench/start_latency.py [--peer] [BINARY [DOCUMENT [ROUNDS]]]
BINARY defaults to build/korvel-mcp, DOCUMENT to the GitHub description that
bench/fetch_corpus.sh fetches, ROUNDS (default 10).
"""
import http.server
import json
import os
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PEER = os.path.join(HERE, ".cache", "openapi-mcp-server", "node_modules", ".bin",
                    "openapi-mcp-server")
INITIALIZE = {"protocolVersion": "2025-06-18", "capabilities": {},
              "clientInfo": {"name": "start_latency", "version": "1"}}


def serve(document):
    """A loopback server of the description; returns its URL."""
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(document)))
            self.end_headers()
            self.wfile.write(document)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return f"http://127.0.0.1:{server.server_address[1]}/openapi.json"


class Session:
    """A child spoken to in JSON-RPC lines; times are from its start."""

    def __init__(self, argv, env):
        self.start = time.perf_counter()
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env, text=True, bufsize=1)
        self.loaded = threading.Event()
        self.loaded_at = None
        threading.Thread(target=self._read_log, daemon=True).start()
        self.next_id = 0

    def _read_log(self):
        for line in self.proc.stderr:
            if "; loaded " in line and not self.loaded.is_set():
                self.loaded_at = time.perf_counter() - self.start
                self.loaded.set()

    def send(self, method, params):
        self.next_id += 1
        self.proc.stdin.write(json.dumps({"jsonrpc": "2.0", "id": self.next_id,
                                          "method": method, "params": params}) + "\n")
        self.proc.stdin.flush()
        return self.next_id

    def answer(self, wanted):
        while True:
            line = self.proc.stdout.readline()
            if not line:
                sys.exit("start_latency: the server ended")
            message = json.loads(line)
            if message.get("id") == wanted:
                return time.perf_counter() - self.start

    def call(self, method, params):
        return self.answer(self.send(method, params))

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


def search(query):
    return {"name": "searchOperations", "arguments": {"query": query}}


def korvel_round(binary, url):
    env = dict(os.environ, KORVEL_SPEC_URL=url, KORVEL_API_URL="http://127.0.0.1:9")
    s = Session([binary], env)
    initialized = s.call("initialize", INITIALIZE)
    waited = s.call("tools/call", search("create issue"))
    s.loaded.wait()
    s.close()

    # A session whose first search comes once the description has settled.
    s = Session([binary], env)
    s.call("initialize", INITIALIZE)
    s.loaded.wait()
    time.sleep(0.5)
    before = time.perf_counter() - s.start
    first = s.call("tools/call", search("list pull requests")) - before
    before = time.perf_counter() - s.start
    second = s.call("tools/call", search("merge pull request")) - before
    s.close()
    return {"initialize answered": initialized, "description loaded": s.loaded_at,
            "search sent at once answered": waited, "first search (settled)": first,
            "second search": second}


def peer_round(url):
    s = Session([PEER, "--openapi-spec", url, "--api-base-url", "http://127.0.0.1:9"],
                dict(os.environ))
    initialized = s.call("initialize", INITIALIZE)
    s.proc.kill()
    s.proc.wait()
    return {"peer: initialize answered": initialized}


def main():
    args = sys.argv[1:]
    peer = "--peer" in args
    args = [a for a in args if a != "--peer"]
    binary = args[0] if args else os.path.join(HERE, "..", "build", "korvel-mcp")
    document = args[1] if len(args) > 1 else subprocess.check_output(
        [os.path.join(HERE, "fetch_corpus.sh")], text=True).strip()
    rounds = int(args[2]) if len(args) > 2 else 10
    with open(document, "rb") as f:
        url = serve(f.read())
    figures = {}
    for _ in range(rounds):
        for name, value in korvel_round(binary, url).items():
            figures.setdefault(name, []).append(value * 1000)
        if peer:
            for name, value in peer_round(url).items():
                figures.setdefault(name, []).append(value * 1000)
    print(f"{'start-up (' + str(rounds) + ' rounds)':<32} {'median ms':>10} {'min ms':>8}")
    for name, values in figures.items():
        print(f"{name:<32} {statistics.median(values):10.2f} {min(values):8.2f}")


if __name__ == "__main__":
    main()
