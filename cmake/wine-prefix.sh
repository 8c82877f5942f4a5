#!/bin/sh
# Prepares a Wine prefix of a build folder before its tests: creates it once, makes D: a CD
# drive, sets the Windows version when one is given (win98, winxp, ...), and starts its
# wineserver and Wine's own service processes with no terminal or pipe attached (a test whose
# program started them would otherwise wait for them to exit). The server stays up for a
# minute after the last program ends. With DEVICE, dosdevices/d:: links to that regular file
# (made empty when missing), which \\.\D: then opens in an NT version. CDAR_WINEARCH is the
# architecture of a new prefix: win32 (the default) or win64, for 64-bit programs.
# Usage: wine-prefix.sh PREFIX [VERSION [DEVICE]]
set -e
prefix=$1
version=${2:-}
device=${3:-}
WINEPREFIX=$prefix
WINEDEBUG=-all
WINEARCH=${CDAR_WINEARCH:-win32}
WINEDLLOVERRIDES=mscoree,mshtml=
export WINEPREFIX WINEDEBUG WINEARCH WINEDLLOVERRIDES
mkdir -p "$prefix"
marker="$prefix/.cdar-configured${version:+-$version}"
if [ ! -f "$prefix/system.reg" ] || [ ! -f "$marker" ]; then
  wineserver -k >/dev/null 2>&1 || true
  if [ ! -f "$prefix/system.reg" ]; then
    wineboot -i </dev/null >/dev/null 2>&1
  fi
  # D: is a CD drive: a dosdevices link and its drive type, seen from the next server start.
  mkdir -p "$prefix/cdrom-d"
  ln -sfn "$prefix/cdrom-d" "$prefix/dosdevices/d:"
  # The 64-bit view of a 64-bit prefix: the wine script runs the 32-bit reg, whose HKLM\Software
  # is the 32-bit programs' own there.
  view=
  [ "$WINEARCH" = win64 ] && view=/reg:64
  wine reg add 'HKLM\Software\Wine\Drives' /v d: /t REG_SZ /d cdrom /f $view </dev/null >/dev/null 2>&1
  if [ -n "$version" ]; then
    wine reg add 'HKCU\Software\Wine' /v Version /t REG_SZ /d "$version" /f </dev/null >/dev/null 2>&1
  fi
  wineserver -w
  touch "$marker"
fi
# Made only when missing or different: programs of other tests may be opening it.
if [ -n "$device" ]; then
  [ -e "$device" ] || : >"$device"
  [ "$(readlink "$prefix/dosdevices/d::" || true)" = "$device" ] ||
    ln -sfn "$device" "$prefix/dosdevices/d::"
fi
# Fails harmlessly when the server already runs.
wineserver -p60 </dev/null >/dev/null 2>&1 || true
wineboot </dev/null >/dev/null 2>&1
