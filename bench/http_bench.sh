#!/usr/bin/env bash
# Measures korvel-mcp --http beside a comparable bridge in its HTTP mode (the
# npm package @ivotoby/openapi-mcp-server, --transport http, installed here
# into the git-ignored bench/.cache/): calls per second and p50/p99 latency of
# one operation call at 1, 10 and 100 concurrent sessions (driven by
# bench/http_load.cc), and the memory of 100 idle sessions, against the same
# loopback upstream (bench/loopback_api.cc). Prints figures only.
# Usage: bench/http_bench.sh [SECONDS per run, default 5]
# Measures the Release build in build-release/ (configured and built here), or
# the korvel-mcp already built in BUILD_DIR when that is set.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
build=${BUILD_DIR:-}
bridge_version=1.16.1

if [ -z "$build" ]; then
  build=build-release
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"$(nproc)" --target korvel-mcp >&2
fi
# The load generator and the upstream API, built with the server.
cmake --build "$build" --target http_load loopback_api >&2
export HTTP_LOAD=$build/bench/http_load LOOPBACK_API=$build/bench/loopback_api

cache=bench/.cache/openapi-mcp-server
bridge=$cache/node_modules/.bin/openapi-mcp-server
if ! grep -qs "\"version\": \"$bridge_version\"" \
    "$cache/node_modules/@ivotoby/openapi-mcp-server/package.json"; then
  mkdir -p "$cache"
  npm install --prefix "$cache" --no-audit --no-fund --loglevel=error \
    "@ivotoby/openapi-mcp-server@$bridge_version" >&2
fi

echo "korvel-mcp: $("$build/korvel-mcp" --version), built in $build"
echo "bridge: @ivotoby/openapi-mcp-server $bridge_version, node $(node --version)"
exec node bench/http_bench.mjs "$seconds" \
  korvel-mcp --call callOperation '{"name":"getItem","arguments":{"id":7}}' \
    -- "$build/korvel-mcp" --http '127.0.0.1:{port}' ';' \
  openapi-mcp-server --call get-item '{"id":7}' \
    -- "$bridge" --api-base-url '{api}' --openapi-spec '{api}/openapi.json' \
       --transport http --port '{port}' --verbose false ';'
