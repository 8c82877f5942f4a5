#!/bin/sh
# Runs a Windows program under Wine in the build folder's own prefix, of the architecture the
# prefix was made with (win32 or win64, as cmake/wine-prefix.sh made it).
# CDAR_WINE_PRELOAD names a library preloaded into the program's own Wine process alone, whose
# loader is wine for a 32-bit prefix and wine64 for a 64-bit one (the wine script, and the
# programs of the other width that it starts, would refuse it); CDAR_WINE_LOADER overrides
# where that loader is.
# Usage: wine-run.sh PREFIX PROGRAM [ARGS...]
prefix=$1
shift
WINEPREFIX=$prefix
WINEDEBUG=${WINEDEBUG:--all}
WINEARCH=win32
loader=/usr/lib/wine/wine
if grep -qx '#arch=win64' "$prefix/system.reg" 2>/dev/null; then
  WINEARCH=win64
  loader=/usr/lib/wine/wine64
fi
# Never offer to install Mono or Gecko into a test prefix; CDAR_WINE_OVERRIDES adds more.
WINEDLLOVERRIDES="mscoree,mshtml=${CDAR_WINE_OVERRIDES:+;$CDAR_WINE_OVERRIDES}"
export WINEPREFIX WINEDEBUG WINEARCH WINEDLLOVERRIDES
if [ -n "${CDAR_WINE_PRELOAD:-}" ]; then
  LD_PRELOAD=$CDAR_WINE_PRELOAD exec "${CDAR_WINE_LOADER:-$loader}" "$@"
fi
exec wine "$@"
