#!/bin/sh
# What cdar.exe says when the library cannot use drive D:. In an NT version whose D: has no
# device behind it (no dosdevices/d:: link: \\.\D: opens Wine's mount manager, which refuses
# the SCSI pass-through controls), cdar names the control and the Windows error; in the 95/98
# family, where the library reaches drives through an ASPI manager, it gives no hint about
# administrator rights or the pass-through controls, which do not apply there.
# Usage: cdar_messages.sh WINE_RUN NT_PREFIX WIN98_PREFIX CDAR_EXE
set -eu
# cdar's rips here never ask the AccurateRip database.
export CDAR_ACCURATERIP=off
wine_run=$1
nt_prefix=$2
win98_prefix=$3
cdar_exe=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "cdar_messages: $*" >&2
  exit 1
}

# Runs cdar toc --drive D in a prefix; it must exit with 1. Its standard error is in err.txt.
toc_fails() {
  set +e
  "$wine_run" "$1" "$cdar_exe" toc --drive D >"$work/out.txt" 2>"$work/err.crlf"
  status=$?
  set -e
  tr -d '\r' <"$work/err.crlf" >"$work/err.txt"
  [ "$status" -eq 1 ] || fail "toc exited with $status: $(cat "$work/out.txt" "$work/err.txt")"
  grep -q "^cdar: Initialize failed on drive D: " "$work/err.txt" || fail "$(cat "$work/err.txt")"
}

toc_fails "$nt_prefix"
grep -qF 'cdar: IOCTL_SCSI_PASS_THROUGH (TEST UNIT READY) on \\.\D: failed: ' "$work/err.txt" ||
  fail "NT family: the control is not named: $(cat "$work/err.txt")"
grep -q '(error 50)$' "$work/err.txt" ||
  fail "NT family: not the error of the refused control (ERROR_NOT_SUPPORTED): $(cat "$work/err.txt")"
if grep -q administrator "$work/err.txt"; then fail "NT family: $(cat "$work/err.txt")"; fi
echo "NT family: $(tail -1 "$work/err.txt")"

CDAR_WINE_OVERRIDES=wnaspi32=b toc_fails "$win98_prefix"
[ "$(wc -l <"$work/err.txt")" -eq 1 ] || fail "95/98 family: a hint: $(cat "$work/err.txt")"
echo "95/98 family: $(cat "$work/err.txt")"
echo "cdar_messages: ok"
