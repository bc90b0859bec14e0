#!/usr/bin/env bash
# Builds the npm package of korvel-mcp: the given binary as the Linux x86-64
# one and the launcher in bin/, packed by `npm pack` into OUT_DIR (default
# the current directory). Prints the tarball's path. The package's name is
# KORVEL_NPM_NAME (default korvel-mcp: the name on npm may belong to someone
# else) and its version the binary's own.
# Usage: packaging/npm/pack.sh BINARY [OUT_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
binary=${1:?usage: pack.sh BINARY [OUT_DIR]}
out=$(mkdir -p "${2:-.}" && cd "${2:-.}" && pwd)
name=${KORVEL_NPM_NAME:-korvel-mcp}

# An ELF file of class 64-bit (byte 4) for x86-64 (machine 0x3e, byte 18).
header=$(od -An -tx1 -N19 "$binary" | tr -d ' \n')
[[ $header == 7f454c4602* && ${header:36:2} == 3e ]] ||
  { echo "pack.sh: $binary is not a Linux x86-64 executable" >&2; exit 1; }
version=$("$binary" --version | sed -n 's/^korvel-mcp \([0-9][^ ]*\)$/\1/p')
[ -n "$version" ] || { echo "pack.sh: $binary --version names no version" >&2; exit 1; }

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/bin" "$stage/dist/linux-x64"
install -m 755 "$here/bin/korvel-mcp.js" "$stage/bin/korvel-mcp.js"
install -m 755 "$binary" "$stage/dist/linux-x64/korvel-mcp"
cp "$here/README.md" "$stage/README.md"
# No "os" or "cpu" field: npm would refuse to install the package elsewhere,
# and the launcher's word on how to build from source would never be seen.
node - "$stage/package.json" "$name" "$version" <<'JS'
const [file, name, version] = process.argv.slice(2);
const pkg = {
  name,
  version,
  description: "MCP server that makes every operation of an HTTP API (OpenAPI 3 or Swagger 2.0) usable by an AI agent",
  keywords: ["mcp", "model-context-protocol", "openapi", "swagger"],
  bin: { "korvel-mcp": "bin/korvel-mcp.js" },
  files: ["bin/", "dist/", "README.md"],
  engines: { node: ">=18" },
};
require("node:fs").writeFileSync(file, JSON.stringify(pkg, null, 2) + "\n");
JS
tarball=$(cd "$stage" && npm pack --silent --pack-destination "$out" | tail -1)
echo "$out/$tarball"
