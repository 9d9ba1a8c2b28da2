#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Idempotent and
# quiet when nothing is missing; needs root (or sudo) only when something is.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev llvm clang-format
  googletest libgtest-dev libbenchmark-dev valgrind
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 mingw-w64-tools
  wine wine64 wine32:i386 xvfb xauth x11-utils
  libfreetype-dev libpng-dev fonts-liberation
  libx11-dev libxext-dev libxtst-dev libxfixes-dev
  libsndfile1-dev libebur128-dev libsoxr-dev
  liblilv-dev lv2-dev x42-plugins lsp-plugins-lv2 calf-plugins zam-plugins
  lilv-utils sordi jalv jackd2 zip
  go-md2man man-db
  qtractor
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

need_i386=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then need_i386=1; fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "$need_i386" -eq 0 ] && [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
if [ "$need_i386" -eq 1 ]; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi
"${sudo_cmd[@]}" apt-get update -qq >/dev/null
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
