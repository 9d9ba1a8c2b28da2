#!/usr/bin/env bash
# Builds the release archives with their SHA-256 sums:
#   dist/Orvanta3-<version>-linux-x86_64.tar.gz  the VST 2 module, the LV2 bundle,
#                                                the CLAP module, the tools,
#                                                README, licences
#   dist/Orvanta3-<version>-windows.zip          both DLLs, the 64-bit CLAP
#                                                module, README, licences
#   dist/SHA256SUMS
# The version is the project version (CMakeLists.txt), read from the build.
# Options: --linux or --windows (one archive only), --out DIR (instead of
# dist), --no-build (package what build/<preset> holds), --build-dir DIR (the
# native build to package, instead of build/native).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

linux=1 windows=1 build=1 out=dist native=build/native
while [ "$#" -gt 0 ]; do
  case "$1" in
    --linux) windows=0 ;;
    --windows) linux=0 ;;
    --no-build) build=0 ;;
    --out) out=$2; shift ;;
    --build-dir) native=$2; shift ;;
    *) echo "usage: $0 [--linux|--windows] [--out DIR] [--no-build] [--build-dir DIR]" >&2; exit 2 ;;
  esac
  shift
done
mkdir -p "$out"
out=$(cd "$out" && pwd)

if [ "$build" -eq 1 ]; then
  bash scripts/setup.sh
fi

version_of() { sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$1/CMakeCache.txt"; }
# Archives that depend on their contents only: fixed order, owner and times.
stamp=$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 0)
archives=()

if [ "$linux" -eq 1 ]; then
  if [ "$build" -eq 1 ]; then
    cmake --preset native >/dev/null
    targets=(orvanta3 orvanta3_lv2 orvanta3_clap orvanta3-render orvanta3-info)
    if cmake --build "$native" --target help | grep -q '^orvanta3_lv2_ui:'; then targets+=(orvanta3_lv2_ui); fi
    cmake --build "$native" --target "${targets[@]}" >/dev/null
  fi
  version=$(version_of "$native")
  name=Orvanta3-$version-linux-x86_64
  stage=$(mktemp -d)
  cmake --install "$native" --prefix "$stage/$name" >/dev/null
  # No debugging information in what users download.
  find "$stage/$name" -type f \( -name '*.so' -o -name '*.clap' -o -path '*/bin/*' \) -exec strip --strip-unneeded {} +
  tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" -C "$stage" -czf "$out/$name.tar.gz" "$name"
  rm -rf "$stage"
  archives+=("$name.tar.gz")
fi

if [ "$windows" -eq 1 ]; then
  for preset in win32 win64; do
    if [ "$build" -eq 1 ]; then
      cmake --preset "$preset" >/dev/null
      targets=(orvanta3)
      if [ "$preset" = win64 ]; then targets+=(orvanta3_clap); fi
      cmake --build "build/$preset" --target "${targets[@]}" >/dev/null
    fi
  done
  version=$(version_of build/win32)
  name=Orvanta3-$version-windows
  stage=$(mktemp -d)
  mkdir -p "$stage/$name/licenses"
  cp build/win32/bin/Orvanta3.dll build/win64/bin/Orvanta3-x64.dll build/win64/clap/Orvanta3.clap "$stage/$name/"
  x86_64-w64-mingw32-strip --strip-unneeded "$stage/$name/Orvanta3-x64.dll" "$stage/$name/Orvanta3.clap"
  i686-w64-mingw32-strip --strip-unneeded "$stage/$name/Orvanta3.dll"
  # Text files with Windows line ends.
  crlf() { sed 's/\r\{0,1\}$/\r/' "$1" >"$2"; }
  sed "s/@VERSION@/$version/g" release/README-windows.txt >"$stage/readme"
  crlf "$stage/readme" "$stage/$name/README.txt"
  crlf LICENSE "$stage/$name/LICENSE.txt"
  crlf THIRD-PARTY-NOTICES.txt "$stage/$name/THIRD-PARTY-NOTICES.txt"
  crlf /usr/share/doc/gcc-mingw-w64-base/copyright "$stage/$name/licenses/gcc-mingw-w64-runtime.txt"
  crlf /usr/share/doc/mingw-w64-common/copyright "$stage/$name/licenses/mingw-w64.txt"
  find "$stage/$name" -exec touch -d "@$stamp" {} +
  rm -f "$out/$name.zip"
  (cd "$stage" && find "$name" | LC_ALL=C sort | zip -q -X -D "$out/$name.zip" -@)
  rm -rf "$stage"
  archives+=("$name.zip")
fi

# The sums of every archive in the directory, this run's and earlier ones.
(cd "$out" && sha256sum -- Orvanta3-*.tar.gz Orvanta3-*.zip 2>/dev/null >SHA256SUMS.tmp || true
 mv SHA256SUMS.tmp SHA256SUMS)
for archive in "${archives[@]}"; do
  printf '%s  %s bytes\n' "$out/$archive" "$(stat -c %s "$out/$archive")"
done
cat "$out/SHA256SUMS"
