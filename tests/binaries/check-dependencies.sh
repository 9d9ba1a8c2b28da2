#!/usr/bin/env bash
# Checks what a native module needs from the system against its committed list:
#   check-dependencies.sh <objdump> <module> <list>
# The list names, one per line, every shared library the module needs
# ("needed libc.so.6") and every symbol version it imports ("version
# GLIBC_2.14"); lines starting with # are comments. A library or version that
# appears or goes away fails the check, so that a new dependency, or a higher
# C library floor, is a decision recorded in the list rather than an accident.
# ORVANTA_WRITE_DEPENDENCIES=1 rewrites the list from the module instead.
set -uo pipefail

objdump=$1 module=$2 list=$3

actual=$( {
  "$objdump" -p "$module" | awk '$1 == "NEEDED" { print "needed " $2 }'
  # Imported symbols carry their version in parentheses: "(GLIBC_2.14) memcpy".
  "$objdump" -T "$module" | awk '/\*UND\*/ { for (i = 1; i <= NF; i++) if ($i ~ /^\(.*\)$/) { v = $i; gsub(/[()]/, "", v); print "version " v } }'
} | sort -u)

floor=$(sed -n 's/^version GLIBC_//p' <<<"$actual" | sort -t. -k1,1n -k2,2n -k3,3n | tail -n1)
echo "$(basename "$module"): oldest usable glibc $floor"

if [ "${ORVANTA_WRITE_DEPENDENCIES:-}" = 1 ]; then
  {
    echo "# What $(basename "$module") needs from the system: shared libraries and imported"
    echo "# symbol versions (checked by tests/binaries/check-dependencies.sh). glibc floor: $floor"
    echo "$actual"
  } >"$list"
  echo "wrote $list"
  exit 0
fi

expected=$(grep -v '^#' "$list" | sed '/^$/d' | sort -u)
if [ "$actual" = "$expected" ]; then
  echo "ok   dependencies as listed in $(basename "$list"):"
  sed 's/^/       /' <<<"$actual"
  exit 0
fi
echo "FAIL dependencies differ from $(basename "$list") (+ new, - gone):"
diff <(echo "$expected") <(echo "$actual") | sed -n 's/^> /  + /p; s/^< /  - /p'
exit 1
