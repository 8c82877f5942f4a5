#!/bin/sh
# Runs a Windows program under Wine in the build folder's own prefix.
# CDAR_WINE_PRELOAD names a library preloaded into Wine's own 32-bit process alone (the wine
# script and the 64-bit programs it starts would refuse it); CDAR_WINE_LOADER overrides where
# that process's loader is.
# Usage: wine-run.sh PREFIX PROGRAM [ARGS...]
prefix=$1
shift
WINEPREFIX=$prefix
WINEDEBUG=${WINEDEBUG:--all}
WINEARCH=win32
# Never offer to install Mono or Gecko into a test prefix; CDAR_WINE_OVERRIDES adds more.
WINEDLLOVERRIDES="mscoree,mshtml=${CDAR_WINE_OVERRIDES:+;$CDAR_WINE_OVERRIDES}"
export WINEPREFIX WINEDEBUG WINEARCH WINEDLLOVERRIDES
if [ -n "${CDAR_WINE_PRELOAD:-}" ]; then
  LD_PRELOAD=$CDAR_WINE_PRELOAD exec "${CDAR_WINE_LOADER:-/usr/lib/wine/wine}" "$@"
fi
exec wine "$@"
