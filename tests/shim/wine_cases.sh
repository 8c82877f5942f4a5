#!/bin/sh
# The real cdareader.dll on Windows NT through Wine's own code: cdar.exe reads the prefix's
# drive D:, whose device file (the dosdevices/d:: link) the preloaded shim turns into a CD
# drive holding a disc image. Wine's CD-ROM code runs the library's SCSI pass-through
# requests as SG_IO and its CD audio service reads the table of contents with the CD-ROM
# ioctls; the shim answers both from the simulated drive, and rip_check holds what cdar.exe
# printed and wrote against the image.
#
# The prefix is set up, and its server and Wine's services started without the shim, before
# (cmake/wine-prefix.sh PREFIX VERSION PREFIX/cdrom-d.dev): only cdar.exe's process gets it.
# Cases on one prefix run one at a time: while one program has the drive open for writing
# (the library's commands do), another's opening it with read sharing only (the library's
# check of its drives does) fails, in Wine as in Windows.
#
# Usage: wine_cases.sh CASE PREFIX SHIM CDAR_EXE RIP_CHECK IMAGES WORK
#   CASE images generates the images (once, before the others) into IMAGES.
set -eu
# cdar's rips here never ask the AccurateRip database.
export CDAR_ACCURATERIP=off
name=$1
prefix=$2
shim=$3
cdar_exe=$4
check=$5
images=$6
work=$7
root=$(cd "$(dirname "$0")/../.." && pwd)
device=$prefix/cdrom-d.dev

fail() {
  echo "wine_cases $name: $*" >&2
  exit 1
}
wine_run() { "$root/cmake/wine-run.sh" "$prefix" "$@"; }

if [ "$name" = images ]; then
  rm -rf "$images"
  mkdir -p "$images"
  cd "$images"
  # The last track is a whole number of seconds: measured one frame short, it loses a second.
  wine_run "$cdar_exe" generate three.cue --tracks 1200,800,1500 --seed 7 >/dev/null
  # An enhanced CD: two audio tracks, then a data track in a second session.
  wine_run "$cdar_exe" generate enhanced.cue --tracks 1200,1537,3000 --data 3 --second-session \
    --seed 8 >/dev/null
  echo "wine_cases images: ok"
  exit 0
fi

rm -rf "$work"
mkdir -p "$work"
cd "$work"
export CDAR_WINE_PRELOAD="$shim" CDAR_SHIM_DEVICE="$device" CDAR_SHIM_LOG="$work/shim.log"
cdar() { wine_run "$cdar_exe" "$@"; }

# toc and rip of the image with the shim's drive as the environment sets it; the output is
# checked against the image, the rip from a start offset within +-$1 bytes.
toc_and_rip() {
  search=$1
  shift
  cdar toc --drive D >toc.txt 2>err.txt || fail "toc: $(cat toc.txt err.txt)"
  cdar rip --drive D --out out --quiet >rip.txt 2>err.txt || fail "rip: $(cat rip.txt err.txt)"
  "$check" "$CDAR_SHIM_CUE" --toc toc.txt --rip out rip.txt --search "$search" "$@" ||
    fail "the library's output differs from the image"
}

# Lines of the shim's log for SG_IO commands whose block starts with these bytes.
commands() { grep -c "SG_IO .* cdb=$1" shim.log || true; }

# Every audio read command of the log has the opcode and block length given, and there were
# some. READ CDs that ask for a sub-channel (byte 10 not 0) seek the Q, not the audio.
reads_are() {
  opcode=$1
  length=$2
  total=$(grep -cE "SG_IO .* cdb=(BE( [0-9A-F]{2}){9} 00|28|D4|D8) " shim.log || true)
  [ "$total" -gt 0 ] || fail "no read command reached the drive"
  pattern="cdb=$opcode( [0-9A-F]{2}){$((length - 1))} dir="
  [ "$opcode" = BE ] && pattern="cdb=BE( [0-9A-F]{2}){9} 00 [0-9A-F]{2} dir="
  matching=$(grep -cE "SG_IO .* $pattern" shim.log || true)
  [ "$matching" -eq "$total" ] || fail "$matching of $total read commands are $length-byte $opcode"
}

export CDAR_SHIM_CUE="$images/three.cue"
case $name in
  plain)
    # The table of contents through SCSI pass-through, every length exact: Wine's multimedia
    # service, which measures the disc's last track one frame short as Windows does, is
    # asked but decides nothing.
    toc_and_rip 0 --offset 0
    grep -q "^ *3  audio .* 1500  00:20.00" toc.txt || fail "last track: $(cat toc.txt)"
    [ "$(grep -c CDROMREADTOCENTRY shim.log)" -ge 4 ] || fail "the CD audio service read no TOC"
    ;;
  jitter)
    # A third of the reads start up to 700 bytes off: the stream's first read is anchored by
    # the reads that agree, and every join is found.
    export CDAR_SHIM_JITTER=700 CDAR_SHIM_JITTER_RATE=0.3 CDAR_SHIM_SEED=3
    toc_and_rip 700
    ;;
  early)
    export CDAR_SHIM_OFFSET=1000
    toc_and_rip 1000 --offset 1000
    ;;
  late)
    export CDAR_SHIM_OFFSET=-600
    toc_and_rip 600 --offset -600
    ;;
  read_errors)
    export CDAR_SHIM_READ_ERRORS=0.1 CDAR_SHIM_SEED=5
    toc_and_rip 0 --offset 0
    # Medium errors (sense key 3) reached the library through Wine, and it read again.
    [ "$(grep -c "status=02 .*sense=70 00 03" shim.log)" -gt 0 ] || fail "no read failed"
    ;;
  not_ready)
    # The first three READ TOC commands of each start find the drive becoming ready.
    export CDAR_SHIM_TOC_NOT_READY=3
    toc_and_rip 0 --offset 0
    [ "$(grep -c "cdb=43 .*sense=70 00 02 .* 04 01 " shim.log)" -eq 6 ] ||
      fail "not 3 NOT READY answers per start"
    ;;
  read_errors_descriptor_sense)
    # The same medium errors in descriptor format: Wine hands the sense on as it came, and the
    # library reads it as it is.
    export CDAR_SHIM_READ_ERRORS=0.1 CDAR_SHIM_SEED=5 CDAR_SHIM_SENSE=descriptor
    toc_and_rip 0 --offset 0
    [ "$(grep -c "status=02 .*sense=72 03 11 00" shim.log)" -gt 0 ] || fail "no read failed"
    ;;
  host_errors)
    # A tenth of the read commands is lost between host and drive. Wine does not look at
    # SG_IO's host status and reports them with good status, but with the bytes transferred
    # short: the library reads them again, and the rip is exact.
    export CDAR_SHIM_HOST_ERRORS=0.1 CDAR_SHIM_SEED=1
    toc_and_rip 0 --offset 0
    [ "$(grep -c "cdb=BE .* -> host=07" shim.log)" -gt 0 ] || fail "no command was lost"
    ;;
  commands_lost)
    # No read command reaches the drive: the library cannot calibrate its reads, and cdar says
    # so instead of delivering a buffer the drive never filled.
    set +e
    export CDAR_SHIM_HOST_ERRORS=1
    cdar rip --drive D --out out --quiet >rip.txt 2>err.txt
    status=$?
    set -e
    [ "$status" -eq 1 ] || fail "rip exited with $status: $(cat rip.txt err.txt)"
    grep -q "Initialize failed on drive D" err.txt || fail "rip: $(cat err.txt)"
    [ ! -e out/track01.wav ] || fail "a track was written"
    [ "$(grep -c "cdb=BE .* -> host=07" shim.log)" -gt 0 ] || fail "no command was lost"
    ;;
  toc_refused | toc_refused_descriptor_sense)
    # The drive refuses READ TOC as an invalid operation code: the sense Wine hands back, in
    # the format the drive sent, says so, and the library stops at the first attempt instead
    # of retrying.
    set +e
    export CDAR_SHIM_TOC_REFUSED=1
    [ "$name" = toc_refused ] || export CDAR_SHIM_SENSE=descriptor
    cdar toc --drive D >toc.txt 2>err.txt
    status=$?
    set -e
    [ "$status" -eq 1 ] || fail "toc exited with $status: $(cat toc.txt err.txt)"
    grep -q "Initialize failed on drive D" err.txt || fail "toc: $(cat err.txt)"
    [ "$(commands 43)" -eq 1 ] || fail "$(commands 43) READ TOC commands, not 1"
    ;;
  read10)
    export CDAR_SHIM_CDDA=0 CDAR_SHIM_VENDOR=TOSHIBA CDAR_SHIM_READS=read10
    toc_and_rip 0 --offset 0
    reads_are 28 10
    ;;
  d4_short)
    export CDAR_SHIM_CDDA=0 CDAR_SHIM_VENDOR=NEC CDAR_SHIM_READS=d4short
    toc_and_rip 0 --offset 0
    reads_are D4 10
    ;;
  d4_long)
    export CDAR_SHIM_CDDA=0 CDAR_SHIM_VENDOR=MATSHITA CDAR_SHIM_READS=d4long
    toc_and_rip 0 --offset 0
    reads_are D4 12
    ;;
  d8)
    export CDAR_SHIM_CDDA=0 CDAR_SHIM_VENDOR=PLEXTOR CDAR_SHIM_READS=d8
    toc_and_rip 0 --offset 0
    reads_are D8 12
    ;;
  read_cd)
    # With the CD-DA bit the drive needs no vendor: READ CD.
    export CDAR_SHIM_VENDOR=PLEXTOR
    toc_and_rip 0 --offset 0
    reads_are BE 12
    ;;
  enhanced)
    # The last audio track of an enhanced CD ends where the gap between the sessions starts:
    # 1537 sectors, exactly (Wine's multimedia service would count the gap into it).
    CDAR_SHIM_CUE="$images/enhanced.cue"
    cdar toc --drive D >toc.txt 2>err.txt || fail "toc: $(cat toc.txt err.txt)"
    "$check" "$CDAR_SHIM_CUE" --toc toc.txt || fail "the track table differs"
    grep -q "^ *2  audio .* 1537  00:20.37" toc.txt || fail "track 2: $(cat toc.txt)"
    ;;
  *)
    fail "no such case"
    ;;
esac
echo "wine_cases $name: ok"
