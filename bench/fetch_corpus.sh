#!/usr/bin/env bash
# Fetches the load benchmark's corpus: GitHub's REST API description
# (generated/api.github.com.json of the npm package @octokit/openapi, about
# 13 MB and 1,200 operations) into bench/.cache/, which git ignores, and
# prints the document's path. Does nothing but print it when it is there.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
cache="$here/.cache"
version="${OCTOKIT_OPENAPI_VERSION:-23.0.2}"  # pinned so figures stay comparable
doc="$cache/node_modules/@octokit/openapi/generated/api.github.com.json"

if [ ! -f "$doc" ]; then
  mkdir -p "$cache"
  npm install --prefix "$cache" --no-save --no-audit --no-fund --ignore-scripts \
    "@octokit/openapi@$version" >&2
fi
[ -f "$doc" ] || { echo "fetch_corpus: $doc not found after install" >&2; exit 1; }
echo "$doc"
