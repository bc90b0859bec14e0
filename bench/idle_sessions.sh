#!/usr/bin/env bash
# Memory and threads per idle HTTP session: starts korvel-mcp --http on a
# small description, opens N sessions (initialize only) and prints the
# process's resident memory and thread count before and after.
# Usage: bench/idle_sessions.sh [path/to/korvel-mcp] [sessions]
set -euo pipefail
bin=${1:-build/korvel-mcp}
sessions=${2:-100}
port=${PORT:-18931}
dir=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$dir"' EXIT

cat >"$dir/api.json" <<'JSON'
{"openapi":"3.0.3","info":{"title":"idle","version":"1"},
 "servers":[{"url":"http://127.0.0.1:9"}],
 "paths":{"/items":{"get":{"operationId":"listItems","responses":{"200":{"description":"ok"}}}}}}
JSON

KORVEL_SPEC_URL="$dir/api.json" "$bin" --http "127.0.0.1:$port" 2>"$dir/log" &
pid=$!
for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/mcp" && break
  sleep 0.1
done

rss() { awk '/^VmRSS/ {print $2}' "/proc/$pid/status"; }
threads() { ls "/proc/$pid/task" | wc -l; }

init='{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}}'
open_session() {
  curl -s -o /dev/null -X POST "http://127.0.0.1:$port/mcp" \
    -H 'Content-Type: application/json' -H 'Accept: application/json, text/event-stream' \
    -d "$init"
}

# One session first, so that what every process sets up once is counted
# before the figures start.
open_session
sleep 0.5
rss0=$(rss) threads0=$(threads)
for _ in $(seq "$sessions"); do open_session; done
sleep 1
rss1=$(rss) threads1=$(threads)

echo "sessions opened:        $sessions"
echo "RSS before/after (KB):  $rss0 / $rss1"
echo "threads before/after:   $threads0 / $threads1"
awk -v a="$rss0" -v b="$rss1" -v n="$sessions" \
  'BEGIN {printf "RSS per idle session:   %.1f KB\n", (b - a) / n}'
awk -v a="$threads0" -v b="$threads1" -v n="$sessions" \
  'BEGIN {printf "threads per session:    %.2f\n", (b - a) / n}'
