#!/usr/bin/env bash
# Builds the MCP bundle (.mcpb) of korvel-mcp: manifest.json, with the
# binary's own version, and the given binary as server/korvel-mcp, checked
# and packed by the bundle tool (packaging/mcpb/install.sh installs it) into
# OUT_DIR (default the current directory). Prints the bundle's path.
# Usage: packaging/mcpb/pack.sh BINARY [OUT_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
binary=${1:?usage: pack.sh BINARY [OUT_DIR]}
out=$(mkdir -p "${2:-.}" && cd "${2:-.}" && pwd)
mcpb=$here/node_modules/.bin/mcpb
[ -x "$mcpb" ] || { echo "pack.sh: the bundle tool is not installed; run $here/install.sh" >&2; exit 1; }
version=$("$binary" --version | sed -n 's/^korvel-mcp \([0-9][^ ]*\)$/\1/p')
[ -n "$version" ] || { echo "pack.sh: $binary --version names no version" >&2; exit 1; }

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/server"
sed "s/@VERSION@/$version/" "$here/manifest.json" >"$stage/manifest.json"
install -m 755 "$binary" "$stage/server/korvel-mcp"
"$mcpb" validate "$stage/manifest.json" >&2
bundle=$out/korvel-mcp-$version.mcpb
"$mcpb" pack "$stage" "$bundle" >&2 </dev/null
echo "$bundle"
