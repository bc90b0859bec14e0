#!/usr/bin/env bash
# Every KORVEL_* setting the sources read is listed by `korvel-mcp --help`
# and in the README's settings table, and neither lists one that nothing
# reads. The help text's own table is left out of the sources searched.
# Usage: settings_listed.sh <korvel-mcp> <source dir>
set -euo pipefail
binary=$1 root=$2
read_names=$(grep -rhoE --include='*.cc' --include='*.h' --exclude=command_line.cc \
  '"KORVEL_[A-Z0-9_]+"' "$root/src" | tr -d '"' | sort -u)
help_names=$("$binary" --help | grep -oE '^  KORVEL_[A-Z0-9_]+' | tr -d ' ' | sort -u)
# The rows of the table under the header "| Variable | Default | Meaning |".
readme_names=$(awk '/^\| Variable \| Default \| Meaning \|/ { table = 1; next }
                    table && !/^\|/ { exit }
                    table' "$root/README.md" |
  grep -oE '^\| `KORVEL_[A-Z0-9_]+`' | grep -oE 'KORVEL_[A-Z0-9_]+' | sort -u)
status=0
compare() {  # compare WHERE NAMES: reports names read but not listed, and the reverse
  local where=$1 listed=$2 missing extra
  missing=$(comm -23 <(echo "$read_names") <(echo "$listed"))
  extra=$(comm -13 <(echo "$read_names") <(echo "$listed"))
  if [ -n "$missing" ]; then echo "FAIL: $where lacks:" $missing; status=1; fi
  if [ -n "$extra" ]; then echo "FAIL: $where lists settings nothing reads:" $extra; status=1; fi
}
[ -n "$read_names" ] || { echo "FAIL: no KORVEL_* setting found under $root/src"; exit 1; }
compare "--help" "$help_names"
compare "README's settings table" "$readme_names"
[ $status = 0 ] && echo "ok: $(wc -l <<<"$read_names") settings listed"
exit $status
