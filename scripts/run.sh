#!/usr/bin/env bash
# The main job: installs what is missing, builds the three plug-in binaries,
# shows the plug-in as a host sees it and maximizes a demo clip with it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
for preset in native win32 win64; do
  cmake --preset "$preset" >/dev/null
  cmake --build "build/$preset" >/dev/null
done
echo "Built:"
ls -l build/native/bin/orvanta3.so build/win32/bin/Orvanta3.dll build/win64/bin/Orvanta3-x64.dll
if [ -x build/native/bin/orvanta3-info ]; then
  build/native/bin/orvanta3-info build/native/bin/orvanta3.so
fi
# The same plug-in as 32-bit and 64-bit Windows hosts see the DLLs, under wine.
xvfb=()
if [ -z "${DISPLAY:-}" ]; then xvfb=(xvfb-run -a); fi
for build in win32:Orvanta3.dll win64:Orvanta3-x64.dll; do
  preset=${build%%:*} dll=${build#*:}
  export WINEPREFIX="$PWD/build/$preset/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
  if [ ! -f "$WINEPREFIX/system.reg" ]; then "${xvfb[@]}" wineboot -i >/dev/null 2>&1 || true; fi
  # (wine's note about the virtual display going away is dropped)
  (cd "build/$preset/bin" && "${xvfb[@]}" wine orvanta3-info.exe "$dll") 2> >(grep -v '^X connection to' >&2)
done

# The demo: a drum and bass clip synthesised on the spot, maximized by the
# native plug-in through orvanta3-render; the report goes to the terminal.
demo=build/native/demo
mkdir -p "$demo"
build/native/bin/orvanta3-democlip "$demo/demo.wav" 8
build/native/bin/orvanta3-render "$demo/demo.wav" -o "$demo/demo-maximized.wav" --force --makeup 8 --true-peak -0.3
echo "Maximized demo: $demo/demo-maximized.wav (input: $demo/demo.wav)"
