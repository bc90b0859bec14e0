#!/usr/bin/env python3
"""How long searchOperations takes end to end through the protocol.

Starts korvel-mcp on standard input and output with a description read from a
file, waits until its operations are published, then sends searchOperations
calls one at a time (each waits for its answer) and prints the median and
99th percentile round trip, with the median answer size, for word queries, a
category listing and the overview.

Usage: bench/search_latency.py [BINARY [DOCUMENT [ROUNDS]]]
BINARY defaults to build/korvel-mcp, DOCUMENT to the GitHub description that
bench/fetch_corpus.sh fetches, ROUNDS (default 20) to how often each query
is asked.
"""
import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
QUERIES = [
    "create issue", "list pull requests", "merge pull request", "delete branch",
    "add comment to issue", "star repository", "list workflow runs", "get file contents",
    "create release", "remove collaborator", "update webhook", "search code",
]


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "korvel-mcp")
    document = sys.argv[2] if len(sys.argv) > 2 else subprocess.check_output(
        [os.path.join(HERE, "fetch_corpus.sh")], text=True).strip()
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    env = dict(os.environ, KORVEL_SPEC_URL=document, KORVEL_API_URL="http://127.0.0.1:9")
    proc = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, env=env, text=True, bufsize=1)
    next_id = 0

    def call(method, params):
        nonlocal next_id
        next_id += 1
        proc.stdin.write(json.dumps({"jsonrpc": "2.0", "id": next_id, "method": method,
                                     "params": params}) + "\n")
        proc.stdin.flush()
        while True:
            line = proc.stdout.readline()
            if not line:
                sys.exit("search_latency: korvel-mcp ended")
            message = json.loads(line)
            if message.get("id") == next_id:
                return message, len(line)

    call("initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                        "clientInfo": {"name": "search_latency", "version": "1"}})

    def search(args):
        return call("tools/call", {"name": "searchOperations", "arguments": args})

    # The first fetch and publication happen before stdin is served, but wait
    # for a listing to be sure the operations are there.
    while "operations in" not in search({})[0]["result"]["content"][0]["text"]:
        time.sleep(0.1)

    cases = [("word queries", [{"query": q} for q in QUERIES]),
             ("category listing", [{"category": "repos"}]),
             ("overview", [{}])]
    print(f"{'searchOperations':<18} {'p50 ms':>8} {'p99 ms':>8} {'median bytes':>13}")
    for name, args_list in cases:
        times, sizes = [], []
        for _ in range(rounds):
            for args in args_list:
                start = time.perf_counter()
                message, size = search(args)
                times.append((time.perf_counter() - start) * 1000)
                sizes.append(len(message["result"]["content"][0]["text"].encode()))
        times.sort()
        p99 = times[min(len(times) - 1, int(len(times) * 0.99))]
        print(f"{name:<18} {statistics.median(times):8.3f} {p99:8.3f} "
              f"{int(statistics.median(sizes)):13d}")
    proc.stdin.close()
    proc.wait()


if __name__ == "__main__":
    main()
