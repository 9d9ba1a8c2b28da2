#!/usr/bin/env bash
# Checks the LV2 bundle with Debian's LV2 tools, as a packager would:
#   check-lv2-bundle.sh [--no-run] <bundle> <lv2-dir> <plugin-uri> <schema-bundle>...
# - sord_validate: the bundle's metadata against the schemas of the named
#   bundles in <lv2-dir> (those lv2-dev installs);
# - lv2info: the plug-in with its name, latency port, presets and ports;
# - jalv: runs it headless on a JACK server of its own (dummy driver), with a
#   control set from the command line, and reports the latency output; with
#   a display, jalv.gtk3 shows the UI embedded in its window.
# --no-run leaves out jalv (binaries built with a sanitizer need its runtime
# in the host). Prints one line per check and ends with "N passed, M failed".
set -uo pipefail

run_it=1
if [ "${1:-}" = --no-run ]; then run_it=0; shift; fi
bundle=$1 lv2dir=$2 uri=$3
shift 3
passed=0 failed=0
check() { # check <status> <what> [detail]
  if [ "$1" -eq 0 ]; then
    passed=$((passed + 1)); echo "ok   $2"
  else
    failed=$((failed + 1)); echo "FAIL $2${3:+: $3}"
  fi
}

schemas=()
for name in "$@"; do
  schemas+=("$lv2dir/$name.lv2"/*.ttl)
done
validation=$(sord_validate "${schemas[@]}" "$bundle"/*.ttl 2>&1)
grep -q '^Found 0 errors' <<<"$validation"; check $? "sord_validate: metadata valid against the LV2 schemas" \
  "$validation"

# LV2_PATH holds directories of bundles: the bundle's own directory alone.
export LV2_PATH
LV2_PATH=$(dirname "$bundle")
info=$(lv2info "$uri" 2>&1)
for want in 'Name: *Orvanta3' 'Has latency: *yes, reported by port 9' 'Aggressive set' 'Smooth set' \
  'Symbol: *ceiling' 'Name: *Out Ceiling' 'Minimum: *-24.000000' 'Symbol: *makeup' 'Maximum: *24.000000' \
  '0 = "aggressive"' '1 = "smooth"' 'Symbol: *meter_l' 'Symbol: *meter_r' 'lv2core#toggled' 'lv2core#reportsLatency'; do
  grep -Eq -- "$want" <<<"$info"; check $? "lv2info shows $want" "$info"
done

if [ "$run_it" -eq 0 ]; then
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
fi

# jalv on a private JACK server: a dummy driver, no sound card, no other client.
server="orvanta-lv2-check-$$"
workdir=$(mktemp -d)
trap 'kill "$jack_pid" 2>/dev/null; wait "$jack_pid" 2>/dev/null; rm -rf "$workdir"' EXIT
JACK_NO_AUDIO_RESERVATION=1 jackd --no-realtime -n "$server" -d dummy -r 48000 -p 256 >"$workdir/jackd.log" 2>&1 &
jack_pid=$!
export JACK_DEFAULT_SERVER=$server JACK_NO_START_SERVER=1
for _ in $(seq 50); do
  if jack_lsp >/dev/null 2>&1 || grep -q 'no message buffer overruns\|Using dummy' "$workdir/jackd.log"; then break; fi
  sleep 0.1
done
# jalv runs until its standard input ends; its commands print the controls,
# the output ports and the presets.
output=$( (sleep 1; echo controls; echo monitors; echo presets; sleep 1) |
  timeout 20 jalv -c makeup=6 -c mode=1 "$uri" 2>&1)
status=$?
[ "$status" -eq 0 ]; check $? "jalv runs the plug-in headless and exits cleanly" "status $status: $output"
grep -q 'makeup = 6.000000' <<<"$output"; check $? "jalv sets a control from the command line" "$output"
grep -q 'mode = 1.000000' <<<"$output"; check $? "jalv sets the mode to smooth" "$output"
grep -q 'latency = 39.000000' <<<"$output"; check $? "jalv reads the latency output port (39)" "$output"
grep -q 'Smooth set' <<<"$output"; check $? "jalv lists the presets" "$output"

# With a display (the test command's Xvfb): jalv's GTK host embeds the UI,
# the editor's 411 x 256 window inside jalv's own.
if [ -n "${DISPLAY:-}" ]; then
  jalv.gtk3 "$uri" >"$workdir/jalv-gtk.log" 2>&1 &
  gtk_pid=$!
  tree=""
  for _ in $(seq 100); do
    tree=$(xwininfo -root -tree 2>/dev/null)
    if grep -q '"Window": ("Window" "Plugin[0-9a-f]*")  411x256' <<<"$tree"; then break; fi
    sleep 0.1
  done
  kill "$gtk_pid" 2>/dev/null; wait "$gtk_pid" 2>/dev/null
  grep -q '"Window": ("Window" "Plugin[0-9a-f]*")  411x256' <<<"$tree"
  check $? "jalv.gtk3 embeds the X11 UI (a 411 x 256 editor window)" "$(cat "$workdir/jalv-gtk.log") $(grep -i orvanta3 <<<"$tree")"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
