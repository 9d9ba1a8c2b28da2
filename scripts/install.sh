#!/usr/bin/env bash
# Builds the native plug-ins and tools (if needed) and installs them:
#   scripts/install.sh --user          ~/.lv2, ~/.vst, ~/.clap, ~/.local/bin and ~/.local/share/man (no root needed)
#   scripts/install.sh --prefix DIR    DIR/lib/lv2, DIR/lib/vst, DIR/lib/clap, DIR/bin, DIR/share/man (for example /usr/local)
# Linux hosts look in ~/.lv2 and ~/.vst, and in /usr/local/lib/lv2 and
# /usr/local/lib/vst, without any setting.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { echo "usage: $0 --user | --prefix DIR" >&2; exit 2; }
mode=${1:-}
case "$mode" in
  --user) [ "$#" -eq 1 ] || usage ;;
  --prefix) [ "$#" -eq 2 ] || usage ;;
  *) usage ;;
esac

bash scripts/setup.sh
cmake --preset native >/dev/null
cmake --build build/native --target orvanta3 orvanta3_lv2 orvanta3_clap orvanta3-render orvanta3-info >/dev/null
# The whole list first: grep -q leaves the pipe early, and under pipefail the
# build tool's SIGPIPE would read as "no UI target".
targets=$(cmake --build build/native --target help)
if grep -q '^orvanta3_lv2_ui:' <<<"$targets"; then
  cmake --build build/native --target orvanta3_lv2_ui >/dev/null
fi

if [ "$mode" = --prefix ]; then
  cmake --install build/native --prefix "$2"
  exit 0
fi

# The same files as a prefix install, moved to where hosts look for one user.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install build/native --prefix "$stage" >/dev/null
mkdir -p "$HOME/.lv2" "$HOME/.vst" "$HOME/.clap" "$HOME/.local/bin" "$HOME/.local/share/doc" "$HOME/.local/share/man/man1"
rm -rf "$HOME/.lv2/orvanta3.lv2" "$HOME/.local/share/doc/orvanta3"
cp -R "$stage/lib/lv2/orvanta3.lv2" "$HOME/.lv2/"
cp "$stage/lib/vst/orvanta3.so" "$HOME/.vst/"
cp "$stage/lib/clap/Orvanta3.clap" "$HOME/.clap/"
cp "$stage/bin/"* "$HOME/.local/bin/"
cp -R "$stage/share/doc/orvanta3" "$HOME/.local/share/doc/"
# man finds it through ~/.local/bin on the PATH.
cp "$stage/share/man/man1/"* "$HOME/.local/share/man/man1/"
echo "Installed: $HOME/.lv2/orvanta3.lv2, $HOME/.vst/orvanta3.so, $HOME/.clap/Orvanta3.clap, $HOME/.local/bin/orvanta3-render, $HOME/.local/bin/orvanta3-info"
