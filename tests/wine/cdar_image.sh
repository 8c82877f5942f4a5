#!/bin/sh
# cdar.exe under Wine on an image it generates: the table of contents, a rip over ASPI in both
# formats whose raw bytes equal the image's, with its CUE sheet and log, the drive's read
# offset found (offset find) and used by a rip without --read-offset, an existing file
# refused, then replaced with --force, Test & Copy, two rips into one folder at once (one
# refused by the folder's lock, or one after the other) and a bad track list; a FLAC rip that
# the native flac tools decode to the raw rip's audio (or, in a build without libFLAC, its
# plain refusal); AccurateRip through WinHTTP: a response written from the raw rip's own
# checksums served by python3's http.server, a 404, a port where nothing listens, the cache;
# then on the prefix's own CD drive, which cannot be read.
# Usage: cdar_image.sh WINE_RUN PREFIX CDAR_EXE WORK_DIR flac|no-flac
set -eu
# cdar's rips here never ask the AccurateRip database unless they name a local server.
export CDAR_ACCURATERIP=off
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
grep -q "^    2  data         1       900  00:12.00      750  00:10.00" toc.txt || fail "toc: $(cat toc.txt)"
grep -q "^CDDB disc ID: [0-9a-f]\{8\}" toc.txt || fail "toc: $(cat toc.txt)"

cdar rip --image disc.cue --sim-transport aspi --format raw --out raw --quiet >rip.txt ||
  fail "rip: $(cat rip.txt)"
grep -q "over ASPI" rip.txt || fail "not over ASPI: $(cat rip.txt)"
[ ! -e raw/track02.raw ] || fail "the data track was ripped"
# Without a start error the raw files are the image's sectors of their tracks.
cmp -s raw/track01.raw disc.bin -n $((900 * 2352)) || fail "track 1 differs from the image"
tail -c $((600 * 2352)) disc.bin | cmp -s - raw/track03.raw || fail "track 3 differs"
grep -q "^ripped 2 of 2 tracks: 2 ok" rip.txt || fail "rip: $(cat rip.txt)"
[ -f raw/disc.cue ] && grep -q "FILE \"track03.raw\" BINARY" raw/disc.cue || fail "no CUE sheet"
grep -q "^  result: ok" raw/rip.log || fail "log: $(cat raw/rip.log)"

# AccurateRip through WinHTTP, from python3's http.server on a free port of the loopback.
if command -v python3 >/dev/null 2>&1; then
  id=$(tr -d '\r' <toc.txt | sed -n 's/^AccurateRip disc ID: //p')
  v2_1=$(tr -d '\r' <rip.txt | awk '$1 == 1 { print $6 }')
  v1_3=$(tr -d '\r' <rip.txt | awk '$1 == 3 { print $5 }')
  python3 - "$id" "$v2_1" "$v1_3" <<'EOF'
import os, struct, sys
disc, track1, track3 = sys.argv[1:]
count, id1, id2, cddb = disc.split("-")
path = "db/%s/%s/%s/dBAR-%s.bin" % (id1[-1], id1[-2], id1[-3], disc)
os.makedirs(os.path.dirname(path))
with open(path, "wb") as f:
    f.write(struct.pack("<BIII", int(count), int(id1, 16), int(id2, 16), int(cddb, 16)))
    f.write(struct.pack("<BII", 5, int(track1, 16), 0) + struct.pack("<BII", 5, int(track3, 16), 0))
EOF
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  python3 -m http.server --bind 127.0.0.1 --directory db "$port" >/dev/null 2>&1 &
  server=$!
  i=0
  until python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null; do
    i=$((i + 1))
    [ "$i" -lt 100 ] || fail "python3's http.server does not listen"
    sleep 0.1
  done
  export CDAR_ACCURATERIP_CACHE="$work/cache"
  cdar rip --image disc.cue -o ar -q --accuraterip "http://127.0.0.1:$port/" >ar.txt ||
    fail "AccurateRip rip: $(cat ar.txt)"
  tr -d '\r' <ar.txt >ar.lf
  grep -q "^    1  .*  accurate (confidence 5, v2)  *ok$" ar.lf || fail "AccurateRip: $(cat ar.lf)"
  grep -q "^    3  .*  accurate (confidence 5, v1)  *ok$" ar.lf || fail "AccurateRip: $(cat ar.lf)"
  grep -q "^accurately ripped: 2 of 2 tracks$" ar.lf || fail "AccurateRip: $(cat ar.lf)"
  [ -f "cache/dBAR-$id.bin" ] || fail "the response is not cached: $(ls -R cache 2>&1)"
  # The cache holds the disc's response whatever the URL: without it, the server's 404.
  export CDAR_ACCURATERIP_CACHE=off
  cdar rip --image disc.cue -t 1 -o ar404 -q --accuraterip "http://127.0.0.1:$port/none/" \
    >ar404.txt || fail "AccurateRip 404: $(cat ar404.txt)"
  grep -q "^AccurateRip: not in the database (http://127.0.0.1:$port/none/" ar404.txt ||
    fail "AccurateRip 404: $(cat ar404.txt)"
  kill "$server"
  wait "$server" 2>/dev/null || true
  cdar rip --image disc.cue -t 1 -o aroff -q --accuraterip "http://127.0.0.1:$port/other/" \
    --accuraterip-timeout 2 >aroff.txt || fail "AccurateRip offline: $(cat aroff.txt)"
  grep -q "^AccurateRip: not checked: offline: .*WinHTTP error" aroff.txt ||
    fail "AccurateRip offline: $(cat aroff.txt)"
  unset CDAR_ACCURATERIP_CACHE
fi
[ ! -e raw/.cdar.lock ] || fail "the folder's lock was left"

# The drive's read offset found from an AccurateRip response written here (a disc's
# tracks' v2 at confidence 3), kept in a drives.conf of this test's own (the prefix's
# %APPDATA% serves other tests) and taken by a rip without --read-offset.
export CDAR_CONFIG_DIR="Z:$work/config"
cdar generate plain.cue --tracks 600,500,400 >/dev/null
cdar toc --image plain.cue >plain.txt
cdar rip --image plain.cue --format raw --out exact --quiet --burst --read-offset 0 >exact.txt ||
  fail "exact rip: $(cat exact.txt)"
id=$(sed -n 's/^AccurateRip disc ID: //p' plain.txt | tr -d '\r')
sums=$(awk '$1 ~ /^[0-9]+$/ && NF >= 7 { printf "%s ", $6 }' exact.txt)
python3 - "$id" $sums <<'PY' || fail "no response written"
import struct, sys
tracks, id1, id2, cddb = sys.argv[1].split("-")
entry = struct.pack("<BIII", int(tracks), int(id1, 16), int(id2, 16), int(cddb, 16))
for v2 in sys.argv[2:]:
    entry += struct.pack("<BII", 3, int(v2, 16), 0)
open("ar.bin", "wb").write(entry)
PY
cdar offset find --image plain.cue --sim-offset -120 --accuraterip ar.bin >find.txt 2>find.err ||
  fail "offset find: $(cat find.txt find.err)"
grep -q "^read offset: -30 samples (3 tracks matched there)" find.txt || fail "find: $(cat find.txt)"
grep -q '^"CDAREADR" "VIRTUAL CD-ROM" "1.00" -30 ' config/drives.conf ||
  fail "drives.conf: $(cat config/drives.conf)"
cdar rip --image plain.cue --sim-offset -120 --format raw --out found --quiet --burst >found.txt 2>found.err ||
  fail "rip at the found offset: $(cat found.txt found.err)"
grep -q "^read offset -30 (found for CDAREADR VIRTUAL CD-ROM 1.00)" found.txt || fail "rip: $(cat found.txt)"
cmp -s found/track03.raw exact/track03.raw || fail "the rip at the found offset differs"
unset CDAR_CONFIG_DIR

cdar rip --image disc.cue --tracks 3 --out wav --quiet >/dev/null || fail "wav rip"
[ "$(wc -c <wav/track03.wav)" -eq $((44 + 600 * 2352)) ] || fail "wav size"
if cdar rip --image disc.cue --tracks 3 --out wav >/dev/null 2>err.txt; then
  fail "an existing file was overwritten"
fi
grep -q "exists; use --force" err.txt || fail "no message: $(cat err.txt)"
cdar rip --image disc.cue -t 3 -o wav --force -q >/dev/null || fail "--force"
! ls -A wav | grep -q "\.part$" || fail "a temporary file was left: $(ls -A wav)"

# Test & Copy on a drive with a cache.
cdar rip --image disc.cue -t 1 -o verify --verify --sim-cache 32 -q >verify.txt ||
  fail "verify: $(cat verify.txt)"
grep -q "^    1  00:12.00      900  \([0-9A-F]\{8\}\)  \1  .*  ok" verify.txt ||
  fail "verify: $(cat verify.txt)"

# Two rips into one folder at once: the folder's lock refuses one, or they run one after the
# other; the files are complete either way. A track long enough for them to meet.
cdar generate long.cue --tracks 8000 --seed 4 >/dev/null
cdar rip --image long.cue -o both --force -q -f raw >both1.txt 2>both1.err &
first=$!
cdar rip --image long.cue -o both --force -q -f raw >both2.txt 2>both2.err &
second=$!
refused=0
for pid in $first $second; do
  if ! wait $pid; then refused=$((refused + 1)); fi
done
[ "$refused" -le 1 ] || fail "both rips failed: $(cat both1.err both2.err)"
[ "$refused" -eq 0 ] || grep -q "another cdar is writing into both" both1.err both2.err ||
  fail "a rip failed without the lock's reason: $(cat both1.err both2.err)"
cmp -s both/track01.raw long.bin || fail "the rips into one folder left other audio"
[ "$(ls -A both | tr '\n' ' ')" = "disc.cue rip.log track01.raw " ] || fail "left: $(ls -A both)"

if [ "$flac" = flac ]; then
  cdar rip --image disc.cue --tracks 3 --format flac --compression-level 8 --out flac --quiet \
    >/dev/null || fail "flac rip"
  flac -d -s -f --force-raw-format --endian=little --sign=signed -o flac/track03.raw \
    flac/track03.flac || fail "the FLAC file does not decode"
  cmp -s flac/track03.raw raw/track03.raw || fail "the FLAC file holds other audio"
  [ "$(metaflac --show-md5sum flac/track03.flac)" = "$(md5sum <raw/track03.raw | cut -c1-32)" ] ||
    fail "the FLAC file's MD5"
  cddb=$(sed -n 's/^CDDB disc ID: //p' toc.txt | tr -d '\r')
  [ "$(metaflac --export-tags-to=- flac/track03.flac | head -3)" = "$(printf 'TRACKNUMBER=3\nTRACKTOTAL=2\nDISCID=%s' "$cddb")" ] ||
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
