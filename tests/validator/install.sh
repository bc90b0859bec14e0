#!/usr/bin/env bash
# Installs Prism (npm @stoplight/prism-cli, the locked version), the request
# validator the request checks run korvel-mcp against, into
# tests/validator/node_modules (git-ignored). Does nothing when the locked
# versions are already installed.
set -euo pipefail
cd "$(dirname "$0")"
if ! command -v npm >/dev/null 2>&1; then
  echo "install.sh: npm is required (Node.js 18 or later)" >&2
  exit 1
fi
# npm writes node_modules/.package-lock.json on every install; when it
# matches package-lock.json the tree is current.
if [ -f node_modules/.package-lock.json ] &&
   [ node_modules/.package-lock.json -nt package-lock.json ] &&
   [ -x node_modules/.bin/prism ]; then
  exit 0
fi
npm ci --no-audit --no-fund --loglevel=error
