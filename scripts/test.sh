#!/usr/bin/env bash
# Installs what is missing, builds every target of every build and runs every
# test: native, under wine (32-bit and 64-bit), under ThreadSanitizer, and under
# AddressSanitizer and UndefinedBehaviorSanitizer with bounded fuzzer runs.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

# Wine wants an X display even for programs that open no window; one virtual
# display serves the whole run.
if [ -z "${DISPLAY:-}" ] && [ -z "${ORVANTA_IN_XVFB:-}" ]; then
  export ORVANTA_IN_XVFB=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi

presets=(native win32 win64 tsan fuzz)
if [ "$#" -gt 0 ]; then presets=("$@"); fi

status=0
# The tree is kept in the committed .clang-format's layout.
echo "== format"
if ! bash scripts/check-format.sh; then status=1; fi
for preset in "${presets[@]}"; do
  echo "== $preset: build"
  cmake --preset "$preset" >/dev/null
  cmake --build "build/$preset"
  echo "== $preset: test"
  case "$preset" in
    win32|win64)
      export WINEPREFIX="$PWD/build/$preset/wineprefix"
      if [ ! -f "$WINEPREFIX/system.reg" ]; then
        WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= wineboot -i >/dev/null 2>&1 || true
      fi
      ;;
  esac
  if ! ctest --test-dir "build/$preset" --output-on-failure -j 2; then
    status=1
  fi
done
exit $status
