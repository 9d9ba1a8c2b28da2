#!/usr/bin/env bash
# Makes the Linux release archive from this build, unpacks it into an empty
# prefix and uses it from there only:
#   check-release-archive.sh <source-dir> <build-dir> <ReleaseLoadCheck> <democlip>
# The archive must hold the expected files, each binary must need nothing
# from the build tree (no RPATH/RUNPATH), both plug-ins must load and process
# from the prefix, and orvanta3-render must find the VST 2 module beside it
# (bin/../lib/vst) and maximize a file, and man must show its manual from the
# prefix; the modules and programs are stored executable and hold no path of
# the tree or the build; orvanta3-info --help prints its usage. Prints one
# line per check.
set -uo pipefail

source_dir=$1 build_dir=$2 load_check=$3 democlip=$4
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

log=$(bash "$source_dir/scripts/package.sh" --linux --no-build --build-dir "$build_dir" --out "$work/dist" 2>&1)
archive=$(ls "$work"/dist/Orvanta3-*-linux-x86_64.tar.gz 2>/dev/null | head -n1)
[ -n "$archive" ]; check $? "package.sh --linux makes the archive" "$log"
[ -n "$archive" ] || { echo "$passed passed, $failed failed"; exit 1; }
(cd "$work/dist" && sha256sum --quiet -c SHA256SUMS >/dev/null 2>&1); check $? "SHA256SUMS matches the archive"

mkdir "$work/prefix"
tar -xzf "$archive" -C "$work/prefix" --strip-components=1; check $? "archive unpacks into an empty prefix"
prefix=$work/prefix
want="bin/orvanta3-info bin/orvanta3-render lib/lv2/orvanta3.lv2/manifest.ttl lib/lv2/orvanta3.lv2/orvanta3.ttl
lib/lv2/orvanta3.lv2/orvanta3_dsp.so lib/lv2/orvanta3.lv2/orvanta3_ui.so lib/lv2/orvanta3.lv2/presets.ttl
lib/vst/orvanta3.so lib/clap/Orvanta3.clap share/man/man1/orvanta3-render.1 share/doc/orvanta3/LICENSE share/doc/orvanta3/README.txt
share/doc/orvanta3/THIRD-PARTY-NOTICES.txt share/doc/orvanta3/licenses/gcc-runtime.txt
share/doc/orvanta3/licenses/fonts-liberation.txt share/doc/orvanta3/licenses/freetype.txt"
for file in $want; do
  [ -f "$prefix/$file" ]; check $? "archive holds $file"
done
for file in $(cd "$prefix" && find . -name '*.so' -o -name '*.clap' -o -path './bin/*' -type f); do
  ! readelf -d "$prefix/$file" | grep -Eq 'R(UN)?PATH'; check $? "$file names no library search path"
  # Text is drawn with the fonts compiled in, never read from a distribution's font directory.
  ! grep -aq '/usr/share/fonts' "$prefix/$file"; check $? "$file reads no system font file"
  # Nothing of where it was built: the same sources built elsewhere give the same bytes.
  ! grep -aqF -e "$source_dir" -e "$build_dir" "$prefix/$file"; check $? "$file holds no path of the tree or the build"
  mode=$(tar -tvzf "$archive" | awk -v f="${file#./}" '$NF ~ ("/" f "$") { print $1 }')
  [ "$mode" = "-rwxr-xr-x" ]; check $? "$file is stored executable (0755)" "$mode"
done

usage=$("$prefix/bin/orvanta3-info" --help 2>&1); status=$?
[ "$status" -eq 0 ] && grep -q '^usage: orvanta3-info' <<<"$usage"; check $? "orvanta3-info --help prints its usage" "$usage"

output=$("$load_check" "$prefix" 2>&1); status=$?
echo "$output" | sed 's/^/  /'
[ "$status" -eq 0 ]; check $? "the plug-ins load and process from the prefix"

"$democlip" "$work/clip.wav" 1 >/dev/null 2>&1
render=$(cd "$work" && "$prefix/bin/orvanta3-render" clip.wav -o clip-out.wav --makeup 6 --ceiling -1 2>&1); status=$?
[ "$status" -eq 0 ] && [ -s "$work/clip-out.wav" ]; check $? "orvanta3-render from the prefix finds its plug-in and maximizes a file" "$render"

# The man page as a user reads it: found through the prefix's bin on the PATH,
# formatted without a troff warning, with its name, synopsis and options.
manual=$(cd "$work" && env -u MANPATH PATH="$prefix/bin:$PATH" MANWIDTH=80 \
         man orvanta3-render 2>"$work/man.err" </dev/null | col -bx); status=$?
# (A locale complaint of man itself on a bare system is not the page's.)
[ "$status" -eq 0 ] && ! grep -qi 'warning' "$work/man.err" && grep -q '^NAME' <<<"$manual" \
  && grep -Eq 'orvanta3-render +- +maximize' <<<"$manual" && grep -q -- '--target-lufs' <<<"$manual"
check $? "man orvanta3-render shows the manual from the prefix" "$(cat "$work/man.err"; head -n 5 <<<"$manual")"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
