#!/usr/bin/env bash
# Two package runs of the same sources in two different folders give the same
# bytes, and package.sh works in a copy of a tree that holds builds:
#   check-reproducible-archive.sh <source-dir> <build-dir>
# The first archive is packaged from this build; the second from a copy of the
# tree at another path, which also carries a copy of this build's cache in
# package.sh's own build folder (pointing at the original tree), so that
# package.sh must notice it and build there afresh. Prints one line per check.
set -uo pipefail

source_dir=$1 build_dir=$2
passed=0 failed=0
check() { # check <status> <what> [detail]
  if [ "$1" -eq 0 ]; then
    passed=$((passed + 1)); echo "ok   $2"
  else
    failed=$((failed + 1)); echo "FAIL $2${3:+: $3}"
  fi
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || echo 0)}

log=$(bash "$source_dir/scripts/package.sh" --linux --no-build --build-dir "$build_dir" --out "$work/first" 2>&1)
first=$(ls "$work"/first/Orvanta3-*-linux-x86_64.tar.gz 2>/dev/null | head -n1)
[ -n "$first" ]; check $? "package.sh packages this build" "$log"

# The tree as it is now (committed or not), at another path.
copy=$work/elsewhere/orvanta3
mkdir -p "$copy"
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
   tar --null --ignore-failed-read -T - -cf - 2>/dev/null) | tar -xf - -C "$copy"
mkdir -p "$copy/build/package/native" "$copy/build/native"
cp "$build_dir/CMakeCache.txt" "$copy/build/package/native/"
cp "$build_dir/CMakeCache.txt" "$copy/build/native/"

log=$(bash "$copy/scripts/package.sh" --linux --no-build --out "$work/refused" 2>&1); status=$?
[ "$status" -ne 0 ] && grep -q "configured for $source_dir" <<<"$log"
check $? "package.sh --no-build in a copy says that the copied build belongs to the original" "$log"

log=$(bash "$copy/scripts/package.sh" --linux --out "$work/second" 2>&1); status=$?
second=$(ls "$work"/second/Orvanta3-*-linux-x86_64.tar.gz 2>/dev/null | head -n1)
[ "$status" -eq 0 ] && [ -n "$second" ]; check $? "package.sh builds the release in a copy of the tree" "$log"
grep -q "building it afresh" <<<"$log"; check $? "package.sh says it starts the copied build folder afresh" "$log"

if [ -n "$first" ] && [ -n "$second" ]; then
  cmp -s "$first" "$second"; status=$?
  detail=
  if [ "$status" -ne 0 ]; then
    mkdir "$work/a" "$work/b"
    tar -xzf "$first" -C "$work/a"; tar -xzf "$second" -C "$work/b"
    detail=$(diff -r "$work/a" "$work/b" 2>&1 | head -n 20; diff <(tar -tvzf "$first") <(tar -tvzf "$second") | head -n 10)
  fi
  check "$status" "the two archives are byte-identical ($(basename "$first"))" "$detail"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
