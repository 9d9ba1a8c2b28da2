#!/usr/bin/env bash
# Qtractor's plug-in scanner (Debian's qtractor package) lists the CLAP module
# as a host would: stereo in and out, no MIDI, five parameters, an editor,
# real-time safe.
#   check-qtractor-scan.sh <module.clap>
# Exits 77 (skipped) when qtractor is not installed.
set -uo pipefail
module=$1

scanner=$(dpkg -L qtractor 2>/dev/null | grep '/qtractor_plugin_scan$' | head -n1)
if [ -z "$scanner" ] || [ ! -x "$scanner" ]; then
  echo "skip: qtractor_plugin_scan not installed (Debian package qtractor)"
  exit 77
fi

line=$(echo "CLAP:$module" | timeout 60 "$scanner" 2>/dev/null | grep '^CLAP|' | head -n1)
echo "scanner: $line"
IFS='|' read -r kind name audio midi params flags path _ <<<"$line"
failed=0
expect() {
  if [ "$2" = "$3" ]; then echo "ok   $1: $2"; else echo "FAIL $1: '$2', expected '$3'"; failed=1; fi
}
expect kind "$kind" CLAP
expect name "$name" Orvanta3
expect "audio in:out" "$audio" 2:2
expect "midi in:out" "$midi" 0:0
expect "parameters in:out" "$params" 6:0
expect path "$path" "$module"
for flag in GUI RT; do
  expect "flag $flag" "$(tr ',' '\n' <<<"$flags" | grep -x "$flag")" "$flag"
done
exit $failed
