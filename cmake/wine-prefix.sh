#!/bin/sh
# Prepares the Wine prefix of a build folder before its tests: creates it once, starts its
# wineserver and Wine's own service processes with no terminal or pipe attached (a test whose
# program started them would otherwise wait for them to exit), and keeps the server up for a
# minute after the last program ends. Usage: wine-prefix.sh PREFIX
set -e
prefix=$1
WINEPREFIX=$prefix
WINEDEBUG=-all
WINEARCH=win32
WINEDLLOVERRIDES=mscoree,mshtml=
export WINEPREFIX WINEDEBUG WINEARCH WINEDLLOVERRIDES
mkdir -p "$prefix"
# Fails harmlessly when the server already runs.
wineserver -p60 </dev/null >/dev/null 2>&1 || true
if [ ! -f "$prefix/system.reg" ]; then
  wineboot -i </dev/null >/dev/null 2>&1
else
  wineboot </dev/null >/dev/null 2>&1
fi
