#!/usr/bin/env bash
# Fails when a tracked C or C++ file differs from what .clang-format makes of it
# (clang-format 14, Debian's). Run from anywhere; `--fix` rewrites the files.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! clang-format --dry-run --Werror "${files[@]}" 2>/tmp/orvanta-format.$$; then
  grep -E '^[^ ].*: (error|warning):' /tmp/orvanta-format.$$ | cut -d: -f1 | sort -u | sed 's/^/format differs: /' >&2
  rm -f /tmp/orvanta-format.$$
  echo "run: bash scripts/check-format.sh --fix" >&2
  exit 1
fi
rm -f /tmp/orvanta-format.$$
