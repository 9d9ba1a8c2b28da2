#!/usr/bin/env bash
# Builds the release archives with their SHA-256 sums:
#   dist/Orvanta3-<version>-linux-x86_64.tar.gz  the VST 2 module, the LV2 bundle,
#                                                the CLAP module, the tools,
#                                                README, licences
#   dist/Orvanta3-<version>-windows.zip          both DLLs, the 64-bit CLAP
#                                                module, README, licences
#   dist/SHA256SUMS
# The version is the project version (CMakeLists.txt), read from the build.
# The release is built in build/package/<preset>, folders of this script's own
# (a copy of the tree, whose copied folders point at the original, starts them
# afresh). Two runs on the same sources give the same bytes, wherever the tree
# lies: the binaries carry no paths of the tree or the build, and the archives
# fix their order, owners, modes and times (SOURCE_DATE_EPOCH, or else the
# time of the last commit).
# Options: --linux or --windows (one archive only), --out DIR (instead of
# dist), --no-build (package what build/<preset> holds, as the tests do),
# --build-dir DIR (the native build to package).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

linux=1 windows=1 build=1 out=dist native=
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
  builds=build/package
else
  builds=build
fi
native=${native:-$builds/native}

# The source folder a build folder was configured for ("" when it has none).
source_of() { sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$1/CMakeCache.txt" 2>/dev/null || true; }
# Makes (or brings up to date) the build of a preset in a folder, with the given targets.
build_preset() { # build_preset <preset> <folder> <target>...
  local preset=$1 folder=$2 configured
  shift 2
  configured=$(source_of "$folder")
  if [ -n "$configured" ] && [ "$configured" != "$root" ]; then
    echo "package: $folder was configured for $configured (a copied tree): building it afresh" >&2
    rm -rf "$folder"
  fi
  cmake --preset "$preset" -B "$folder" >/dev/null
  cmake --build "$folder" --target "$@" >/dev/null
}
# A build to package as it is: it must belong to this tree.
check_build() {
  local configured
  configured=$(source_of "$1")
  if [ -z "$configured" ]; then
    echo "package: $1 holds no build; run without --no-build to make one" >&2
    exit 1
  fi
  if [ "$configured" != "$root" ]; then
    echo "package: $1 was configured for $configured, not for this tree (a copy?);" \
         "run without --no-build to build the release in build/package" >&2
    exit 1
  fi
}
version_of() { sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$1/CMakeCache.txt"; }
# Modes that do not depend on the umask: folders and programs (the plug-in
# modules among them) 0755, everything else 0644.
normalise_modes() {
  find "$1" -type d -exec chmod 0755 {} +
  find "$1" -type f -exec chmod 0644 {} +
  find "$1" -type f \( -name '*.so' -o -name '*.clap' -o -name '*.dll' -o -path '*/bin/*' \) -exec chmod 0755 {} +
}
stamp=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 0)}
# The mingw strip writes a time into the DLLs' headers: this one.
export SOURCE_DATE_EPOCH=$stamp
archives=()

if [ "$linux" -eq 1 ]; then
  if [ "$build" -eq 1 ]; then
    build_preset native "$native" orvanta3 orvanta3_lv2 orvanta3_clap orvanta3-render orvanta3-info
    # The whole list first: grep -q leaves the pipe early, and under pipefail
    # the build tool's SIGPIPE would read as "no UI target".
    targets=$(cmake --build "$native" --target help)
    if grep -q '^orvanta3_lv2_ui:' <<<"$targets"; then
      cmake --build "$native" --target orvanta3_lv2_ui >/dev/null
    fi
  else
    check_build "$native"
  fi
  version=$(version_of "$native")
  name=Orvanta3-$version-linux-x86_64
  stage=$(mktemp -d)
  cmake --install "$native" --prefix "$stage/$name" >/dev/null
  # No debugging information in what users download.
  find "$stage/$name" -type f \( -name '*.so' -o -name '*.clap' -o -path '*/bin/*' \) -exec strip --strip-unneeded {} +
  normalise_modes "$stage/$name"
  tar --format=gnu --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" -C "$stage" -cf - "$name" |
    gzip -9 -n >"$out/$name.tar.gz"
  rm -rf "$stage"
  archives+=("$name.tar.gz")
fi

if [ "$windows" -eq 1 ]; then
  for preset in win32 win64; do
    if [ "$build" -eq 1 ]; then
      targets=(orvanta3)
      if [ "$preset" = win64 ]; then targets+=(orvanta3_clap); fi
      build_preset "$preset" "$builds/$preset" "${targets[@]}"
    else
      check_build "$builds/$preset"
    fi
  done
  version=$(version_of "$builds/win32")
  name=Orvanta3-$version-windows
  stage=$(mktemp -d)
  mkdir -p "$stage/$name/licenses"
  cp "$builds/win32/bin/Orvanta3.dll" "$builds/win64/bin/Orvanta3-x64.dll" "$builds/win64/clap/Orvanta3.clap" \
     "$stage/$name/"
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
  normalise_modes "$stage/$name"
  # Zip keeps local times: taken in UTC, so that the time zone changes nothing.
  find "$stage/$name" -exec touch -d "@$stamp" {} +
  rm -f "$out/$name.zip"
  (cd "$stage" && find "$name" | LC_ALL=C sort | TZ=UTC0 zip -q -X -D "$out/$name.zip" -@)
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
