#!/bin/sh
# Runs a Windows program under Wine in the build folder's own prefix.
# Usage: wine-run.sh PREFIX PROGRAM [ARGS...]
prefix=$1
shift
WINEPREFIX=$prefix
WINEDEBUG=${WINEDEBUG:--all}
WINEARCH=win32
# Never offer to install Mono or Gecko into a test prefix; CDAR_WINE_OVERRIDES adds more.
WINEDLLOVERRIDES="mscoree,mshtml=${CDAR_WINE_OVERRIDES:+;$CDAR_WINE_OVERRIDES}"
export WINEPREFIX WINEDEBUG WINEARCH WINEDLLOVERRIDES
exec wine "$@"
