#!/usr/bin/env bash
# Checks a built plug-in module as a user receives it, with binutils only:
#   check-module.sh <objdump> <module> pe32|pe32+|elf <version> <export>...
# The module must have the given format and export exactly the given names
# (functions or data: a CLAP module exports a record).
# A Windows DLL must also import nothing but Windows system libraries (no
# runtime DLL to ship beside it) and carry the version resource with the
# given four-part version and the product and company names. Prints one line
# per check and ends with "N passed, M failed"; exits 1 when anything failed.
set -uo pipefail

objdump=$1 module=$2 kind=$3 version=$4
shift 4
expected_exports=$(printf '%s\n' "$@" | sort)

passed=0 failed=0
check() { # check <condition-status> <what> [detail]
  if [ "$1" -eq 0 ]; then
    passed=$((passed + 1)); echo "ok   $2"
  else
    failed=$((failed + 1)); echo "FAIL $2${3:+: $3}"
  fi
}

if [ ! -f "$module" ]; then
  echo "FAIL $module does not exist"; echo "0 passed, 1 failed"; exit 1
fi
headers=$("$objdump" -p "$module" 2>&1)
format=$("$objdump" -f "$module" | sed -n 's/.*file format //p' | head -n1)

if [ "$kind" = elf ]; then
  [ "$format" = elf64-x86-64 ]; check $? "ELF x86-64 shared object" "format $format"
  exports=$("$objdump" -T "$module" | awk '$2 == "g" && $4 != "*UND*" && $3 ~ /[FO]/ { print $NF }' | sort)
  [ "$exports" = "$expected_exports" ]; check $? "exports exactly: $*" "exports: $(echo $exports)"
else
  if [ "$kind" = pe32 ]; then
    want_format=pei-i386 want_magic=010b
  else
    want_format=pei-x86-64 want_magic=020b
  fi
  [ "$format" = "$want_format" ]; check $? "format $want_format" "format $format"
  grep -Eq "^Magic[[:space:]]+$want_magic" <<<"$headers"; check $? "optional header magic $want_magic ($kind)"

  # Export names: the lines of the name pointer table, "[   0] name".
  exports=$(echo "$headers" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' | sort)
  [ "$exports" = "$expected_exports" ]; check $? "exports exactly: $*" "exports: $(echo $exports)"

  system_dlls='^(kernel32|user32|gdi32|msvcrt|ole32|oleaut32|shell32|advapi32|comctl32|comdlg32|shlwapi|msimg32|uuid|winmm|ws2_32|version|imm32)\.dll$'
  imports=$(echo "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p')
  foreign=$(echo "$imports" | tr 'A-Z' 'a-z' | grep -Ev "$system_dlls" || true)
  [ -n "$imports" ] && [ -z "$foreign" ]; check $? "imports only Windows system libraries ($(echo $imports))" \
    "also imports: $(echo $foreign)"

  # The version resource, read from the raw bytes of the .rsrc section.
  read -r rsrc_size rsrc_offset < <("$objdump" -h "$module" | awk '$2 == ".rsrc" { print $3, $6 }')
  if [ -z "${rsrc_size:-}" ]; then
    check 1 "has a resource section"
  else
    bytes=$(dd if="$module" bs=1 skip=$((16#$rsrc_offset)) count=$((16#$rsrc_size)) 2>/dev/null | od -An -v -tx1 |
      tr -s ' \n' ' ')
    # VS_FIXEDFILEINFO: signature, structure version 1.0, file version, product
    # version; each version as two little-endian dwords (major.minor, build.revision).
    IFS=. read -r v1 v2 v3 v4 <<<"$version"
    le16() { printf '%02x %02x' $(($1 & 255)) $(($1 >> 8)); }
    packed="$(le16 "$v2") $(le16 "$v1") $(le16 "${v4:-0}") $(le16 "${v3:-0}")"
    fixed="bd 04 ef fe 00 00 01 00 $packed $packed"
    [[ "$bytes" == *"$fixed"* ]]; check $? "fixed version info: file and product version $version"
    # The UTF-16 string table as narrow text: NUL characters become "|".
    strings=$(echo "$bytes" | awk '{
      out = ""
      for (i = 1; i + 1 <= NF; i += 2) {
        lo = $i; hi = $(i + 1)
        if (hi != "00") { out = out "." }
        else if (lo == "00") { out = out "|" }
        else {
          v = index("0123456789abcdef", substr(lo, 1, 1)) * 16 + index("0123456789abcdef", substr(lo, 2, 1)) - 17
          out = out ((v >= 32 && v < 127) ? sprintf("%c", v) : ".")
        }
      }
      print out
    }')
    for pair in "CompanyName=tessfold" "ProductName=Orvanta3" "FileVersion=$version" "ProductVersion=$version"; do
      key=${pair%%=*} value=${pair#*=}
      grep -Eq "$key\|+${value//./\\.}\|" <<<"$strings"; check $? "version string $key \"$value\""
    done
  fi
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
