#!/usr/bin/env bash
# Runs a Windows program under wine for the tests: quiet, no Mono/Gecko
# prompts, the prefix given by the caller (one per build tree).
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEPREFIX=${WINEPREFIX:-$HOME/.wine-orvanta}
exec wine "$@"
