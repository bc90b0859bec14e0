#!/usr/bin/env bash
# Installs the MCP bundle tool (npm @anthropic-ai/mcpb, the locked version)
# into packaging/mcpb/node_modules (git-ignored), and tries to fetch the MCP
# registry's published server.json schema into packaging/.cache/ for the
# packaging test. Without a network the schema stays unfetched and the test
# checks the fields that schema requires itself, saying so. Does nothing
# that is already done.
set -euo pipefail
cd "$(dirname "$0")"
if ! command -v npm >/dev/null 2>&1; then
  echo "install.sh: npm is required (Node.js 18 or later)" >&2
  exit 1
fi
if ! [ -f node_modules/.package-lock.json ] ||
   ! [ node_modules/.package-lock.json -nt package-lock.json ] ||
   ! [ -x node_modules/.bin/mcpb ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
schema_url=$(node -p 'require("../server.json").$schema')
schema=../.cache/server.schema.json
if [ ! -s "$schema" ]; then
  mkdir -p ../.cache
  if ! curl -fsSL --max-time 20 -o "$schema.part" "$schema_url" 2>/dev/null; then
    rm -f "$schema.part"
    echo "install.sh: could not fetch $schema_url; the packaging test checks server.json's required fields without it" >&2
    exit 0
  fi
  mv "$schema.part" "$schema"
fi
