#!/usr/bin/env bash
# korvel-mcp serves a standard input that its host handed over non-blocking
# (as a Node parent's own pipe can be): the initialize sent after a pause,
# when a non-blocking read would have found nothing, is answered.
# Usage: tests/app/nonblocking_stdin.sh <path of korvel-mcp>
set -euo pipefail
binary=$1
init='{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}}'
out=$( (sleep 0.5; printf '%s\n' "$init"; sleep 0.5) |
  KORVEL_API_URL=http://127.0.0.1:9 timeout 20 python3 -c '
import fcntl, os, sys
flags = fcntl.fcntl(0, fcntl.F_GETFL)
fcntl.fcntl(0, fcntl.F_SETFL, flags | os.O_NONBLOCK)
os.execv(sys.argv[1], sys.argv[1:])' "$binary" 2>/dev/null)
case $out in
  '{"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2025-06-18"'*) echo "answered" ;;
  *) echo "not answered: $out" >&2; exit 1 ;;
esac
