#!/usr/bin/env bash
# Measures a build against the whole corpus, Swagger 2.0 documents' bodies
# and types included, and prints each document's faults and then one line of
# counts: operations, lost bodies, invalid input schemas, wrong parameter
# types. Always exits 0 when the check ran. Usage: measure.sh BUILD_DIR
# (a build that has tests/korvel-inspect).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:?usage: measure.sh BUILD_DIR}"
corpus="$("$here/fetch.sh")"
node "$here/check.mjs" "$build/tests/korvel-inspect" "$corpus" --swagger --report
