#!/bin/sh
# cdar.exe under Wine on an image it generates: the track table, a rip over ASPI in both
# formats whose raw bytes equal the image's, an existing file refused, then replaced with
# --force, and a bad track list; a FLAC rip that the native flac tools decode to the raw
# rip's audio (or, in a build without libFLAC, its plain refusal); then on the prefix's own
# CD drive, which cannot be read.
# Usage: cdar_image.sh WINE_RUN PREFIX CDAR_EXE WORK_DIR flac|no-flac
set -eu
run=$1
prefix=$2
cdar=$3
work=$4
flac=$5
rm -rf "$work"
mkdir -p "$work"
cd "$work"
fail() {
  echo "cdar_image: $*" >&2
  exit 1
}
cdar() { "$run" "$prefix" "$cdar" "$@"; }

cdar generate disc.cue --tracks 900,750,600 --data 2 >/dev/null
cdar toc --image disc.cue >toc.txt
grep -q "^    2  data       900  00:12.00      750  00:10.00" toc.txt || fail "toc: $(cat toc.txt)"

cdar rip --image disc.cue --sim-transport aspi --format raw --out raw --quiet >rip.txt ||
  fail "rip: $(cat rip.txt)"
grep -q "over ASPI" rip.txt || fail "not over ASPI: $(cat rip.txt)"
[ ! -e raw/track02.raw ] || fail "the data track was ripped"
# Without a start error the raw files are the image's sectors of their tracks.
cmp -s raw/track01.raw disc.bin -n $((900 * 2352)) || fail "track 1 differs from the image"
tail -c $((600 * 2352)) disc.bin | cmp -s - raw/track03.raw || fail "track 3 differs"

cdar rip --image disc.cue --tracks 3 --out wav --quiet >/dev/null || fail "wav rip"
[ "$(wc -c <wav/track03.wav)" -eq $((44 + 600 * 2352)) ] || fail "wav size"
if cdar rip --image disc.cue --tracks 3 --out wav >/dev/null 2>err.txt; then
  fail "an existing file was overwritten"
fi
grep -q "exists; use --force" err.txt || fail "no message: $(cat err.txt)"
cdar rip --image disc.cue --tracks 3 --out wav --force --quiet >/dev/null || fail "--force"
[ ! -e wav/track03.wav.part ] || fail "a temporary file was left"

if [ "$flac" = flac ]; then
  cdar rip --image disc.cue --tracks 3 --format flac --compression-level 8 --out flac --quiet \
    >/dev/null || fail "flac rip"
  flac -d -s -f --force-raw-format --endian=little --sign=signed -o flac/track03.raw \
    flac/track03.flac || fail "the FLAC file does not decode"
  cmp -s flac/track03.raw raw/track03.raw || fail "the FLAC file holds other audio"
  [ "$(metaflac --show-md5sum flac/track03.flac)" = "$(md5sum <raw/track03.raw | cut -c1-32)" ] ||
    fail "the FLAC file's MD5"
  [ "$(metaflac --export-tags-to=- flac/track03.flac)" = "$(printf 'TRACKNUMBER=3\nTRACKTOTAL=2')" ] ||
    fail "tags: $(metaflac --export-tags-to=- flac/track03.flac)"
else
  set +e
  cdar rip --image disc.cue --format flac >/dev/null 2>err.txt
  status=$?
  set -e
  [ "$status" -eq 2 ] || fail "--format flac without libFLAC exited with $status"
  grep -q "FLAC output is not in this build" err.txt || fail "flac: $(cat err.txt)"
fi

set +e
cdar rip --image disc.cue --tracks 1-x >/dev/null 2>&1
status=$?
set -e
[ "$status" -eq 2 ] || fail "a bad track list exited with $status"
# The real platform: the prefix's D: is a CD drive that runs no SCSI command (no read
# command can be chosen for it), so cdar.exe finds it as the first CD drive and names the
# status Initialize failed with.
set +e
cdar toc >/dev/null 2>err.txt
status=$?
set -e
[ "$status" -eq 1 ] || fail "toc of the prefix's drive exited with $status"
grep -q "^cdar: Initialize failed on drive D: .* ([A-Z_]*, [0-9x]*)" err.txt || fail "toc: $(cat err.txt)"
echo "cdar_image: ok"
