#!/usr/bin/env bash
# Installs the MCP TypeScript SDK clients used by the interoperability tests
# (the v1 SDK and the v2 client package) into tests/interop/node_modules, and
# the authorization server of the sign-in test (oidc-provider) into
# tests/interop/signin/node_modules (both git-ignored). Does nothing for a
# tree whose locked versions are already installed.
set -euo pipefail
cd "$(dirname "$0")"
if ! command -v npm >/dev/null 2>&1; then
  echo "install.sh: npm is required (Node.js 18 or later)" >&2
  exit 1
fi
# npm writes node_modules/.package-lock.json on every install; when it
# matches package-lock.json the tree is current.
current() {  # current DIR PACKAGE...: whether DIR's tree holds its lock's versions
  local dir=$1 package; shift
  [ -f "$dir/node_modules/.package-lock.json" ] &&
    [ "$dir/node_modules/.package-lock.json" -nt "$dir/package-lock.json" ] || return 1
  for package in "$@"; do [ -f "$dir/node_modules/$package/package.json" ] || return 1; done
}
if ! current . @modelcontextprotocol/sdk @modelcontextprotocol/client; then
  npm ci --no-audit --no-fund --loglevel=error
fi
if ! current signin oidc-provider; then
  (cd signin && npm ci --no-audit --no-fund --loglevel=error)
fi
