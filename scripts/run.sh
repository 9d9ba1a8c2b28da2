#!/usr/bin/env bash
# The main job: installs what is missing, builds the three plug-in binaries and
# shows the plug-in as a host sees it.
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
