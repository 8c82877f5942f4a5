#!/bin/sh
# The Linux platform through its own system calls: the unmodified cdar lists and opens the CD
# devices of the machine, which the preloaded shim provides (/sys/class/block/srN and
# /dev/srN, holding a disc image), and runs SG_IO on them; rip_check holds what cdar printed
# and wrote against the image. cdar names a drive by its letter (D: is the first device) or
# by its device path (--drive /dev/sr0), which maps to the letter the library gives it.
#
# Usage: linux_cases.sh CASE SHIM CDAR RIP_CHECK IMAGES WORK
#   CASE images generates the images (once, before the others) into IMAGES.
#   CDAR_SHIM_PRELOAD_FIRST names a library to preload before the shim (a sanitizer's runtime).
set -eu
# cdar's rips here never ask the AccurateRip database.
export CDAR_ACCURATERIP=off
name=$1
shim=$2
cdar_program=$3
check=$4
images=$5
work=$6

fail() {
  echo "linux_cases $name: $*" >&2
  exit 1
}

if [ "$name" = images ]; then
  rm -rf "$images"
  mkdir -p "$images"
  cd "$images"
  "$cdar_program" generate three.cue --tracks 1200,800,1500 --seed 7 >/dev/null
  "$cdar_program" generate enhanced.cue --tracks 1200,1537,3000 --data 3 --second-session \
    --seed 8 >/dev/null
  # Long enough for libdiscid's rule (the data track's start less 11,400 is the lead-out).
  "$cdar_program" generate trailing.cue --tracks 20000,15000,5000 --data 3 --seed 9 >/dev/null
  "$cdar_program" generate mixed.cue --tracks 3000,1200,900 --data 1 --seed 10 >/dev/null
  echo "linux_cases images: ok"
  exit 0
fi

rm -rf "$work"
mkdir -p "$work"
cd "$work"
export CDAR_SHIM_LOG="$work/shim.log" CDAR_SHIM_CUE="$images/three.cue"
cdar() { LD_PRELOAD="${CDAR_SHIM_PRELOAD_FIRST:+$CDAR_SHIM_PRELOAD_FIRST:}$shim" "$cdar_program" "$@"; }

# toc and rip of the image on D:, checked against it, the rip from a start offset within
# +-$1 bytes. Without a multimedia service the library measures the last audio track by the
# table of contents.
toc_and_rip() {
  search=$1
  shift
  cdar toc --drive D >toc.txt 2>err.txt || fail "toc: $(cat toc.txt err.txt)"
  cdar rip --drive /dev/sr0 --out out --quiet >rip.txt 2>err.txt || fail "rip: $(cat rip.txt err.txt)"
  "$check" "$CDAR_SHIM_CUE" --toc toc.txt --rip out rip.txt --search "$search" "$@" ||
    fail "the library's output differs from the image"
}

count() { grep -cE "$1" shim.log || true; }

# Every audio read command of the log has the opcode and block length given, and there were
# some. READ CDs that ask for a sub-channel (byte 10 not 0) seek the Q, not the audio.
reads_are() {
  total=$(count "SG_IO .* cdb=(BE( [0-9A-F]{2}){9} 00|28|D4|D8) ")
  [ "$total" -gt 0 ] || fail "no read command reached the drive"
  pattern="cdb=$1( [0-9A-F]{2}){$(($2 - 1))} dir="
  [ "$1" = BE ] && pattern="cdb=BE( [0-9A-F]{2}){9} 00 [0-9A-F]{2} dir="
  matching=$(count "SG_IO .* $pattern")
  [ "$matching" -eq "$total" ] || fail "$matching of $total read commands are $2-byte $1"
}

# cdar exits with 1 and says $1 (an extended regular expression) on standard error.
fails_with() {
  message=$1
  shift
  set +e
  cdar "$@" >out.txt 2>err.txt
  status=$?
  set -e
  [ "$status" -eq 1 ] || fail "cdar $* exited with $status: $(cat out.txt err.txt)"
  grep -qE -- "$message" err.txt || fail "cdar $*: $(cat err.txt)"
}

case $name in
  plain)
    toc_and_rip 0 --offset 0
    grep -q "^ *3  audio .* 1500  00:20.00" toc.txt || fail "last track: $(cat toc.txt)"
    # The device opens without waiting for a disc, and no descriptor leaks into programs.
    opens=$(count "open /dev/sr0 flags=")
    [ "$opens" -gt 0 ] || fail "the device was never opened"
    [ "$(count "open /dev/sr0 flags=O_R[A-Z]*\|O_NONBLOCK\|O_CLOEXEC -> [0-9]")" -eq "$opens" ] ||
      fail "opens without O_NONBLOCK and O_CLOEXEC: $(grep "open /dev" shim.log | sort -u)"
    # A command without data transfers none: SET CD SPEED.
    [ "$(count "cdb=BB .* dir=none len=0 ")" -gt 0 ] || fail "SET CD SPEED transfers data"
    # The drive is named by its INQUIRY data, with what its capabilities page says; toc ends
    # with the same name.
    cdar drives >drives.txt 2>err.txt || fail "drives: $(cat drives.txt err.txt)"
    [ "$(sed -n 1p drives.txt)" = "D:  /dev/sr0  CDAREADR VIRTUAL CD-ROM 1.00" ] ||
      fail "drives: $(cat drives.txt)"
    [ "$(sed -n 2p drives.txt)" = "    READ CD (0xBE); C2 pointers, accurate stream" ] ||
      fail "drives: $(cat drives.txt)"
    [ "$(tail -n 1 toc.txt)" = "drive: D: CDAREADR VIRTUAL CD-ROM 1.00 (READ CD (0xBE); C2 pointers, accurate stream)" ] ||
      fail "toc names no drive: $(tail -n 1 toc.txt)"
    ;;
  jitter)
    # A third of the reads start up to 700 bytes off: the stream's first read is anchored by
    # the reads that agree, and every join is found.
    export CDAR_SHIM_JITTER=700 CDAR_SHIM_JITTER_RATE=0.3 CDAR_SHIM_SEED=3
    toc_and_rip 700
    ;;
  jitter_every_read)
    # Every read starts off: the joins are found, but no two of the stream's first reads
    # agree, so its start is not verified, and cdar says so of every track of the stream.
    export CDAR_SHIM_JITTER=700 CDAR_SHIM_SEED=3
    set +e
    cdar rip --drive D --out out --quiet --retries 1 >rip.txt 2>err.txt
    status=$?
    set -e
    [ "$status" -eq 1 ] || fail "rip exited with $status: $(cat rip.txt err.txt)"
    grep -q "start not verified: the stream from LBA 0 .* was not anchored" rip.txt ||
      fail "rip: $(cat rip.txt)"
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
    [ "$(count "status=02 .*sense=70 00 03")" -gt 0 ] || fail "no read failed"
    ;;
  read_errors_descriptor_sense)
    export CDAR_SHIM_READ_ERRORS=0.1 CDAR_SHIM_SEED=5 CDAR_SHIM_SENSE=descriptor
    toc_and_rip 0 --offset 0
    [ "$(count "status=02 .*sense=72 03 11 00")" -gt 0 ] || fail "no read failed"
    ;;
  not_ready)
    export CDAR_SHIM_TOC_NOT_READY=3
    toc_and_rip 0 --offset 0
    [ "$(count "cdb=43 .*sense=70 00 02 .* 04 01 ")" -eq 6 ] || fail "not 3 NOT READY answers per start"
    ;;
  toc_refused | toc_refused_descriptor_sense)
    # READ TOC is refused as an invalid operation code, and the library stops at the first
    # attempt: it has read the sense in the format the drive sent.
    export CDAR_SHIM_TOC_REFUSED=1
    [ "$name" = toc_refused ] || export CDAR_SHIM_SENSE=descriptor
    fails_with "Initialize failed on drive D" toc --drive D
    [ "$(count "SG_IO .* cdb=43 ")" -eq 1 ] || fail "$(count "cdb=43 ") READ TOC commands, not 1"
    ;;
  host_errors)
    # A tenth of the read commands is lost between host and drive: SG_IO returns with
    # host_status set, and the library reads again.
    export CDAR_SHIM_HOST_ERRORS=0.1 CDAR_SHIM_SEED=1
    toc_and_rip 0 --offset 0
    [ "$(count "cdb=BE .* -> host=07")" -gt 0 ] || fail "no command was lost"
    ;;
  commands_lost)
    # No read command reaches the drive: the library cannot calibrate its reads, and cdar
    # says so instead of ripping.
    export CDAR_SHIM_HOST_ERRORS=1
    fails_with "Initialize failed on drive D" rip --drive D --out out --quiet
    [ ! -e out/track01.wav ] || fail "a track was written"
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
    cdar drives >drives.txt 2>err.txt || fail "drives: $(cat drives.txt err.txt)"
    grep -qx "D:  /dev/sr0  PLEXTOR VIRTUAL CD-ROM 1.00" drives.txt || fail "drives: $(cat drives.txt)"
    grep -qx "    vendor READ CD-DA (0xD8); C2 pointers" drives.txt || fail "drives: $(cat drives.txt)"
    ;;
  denied)
    # Without read access to the node (not in the cdrom group) the drive cannot be opened,
    # and cdar says why.
    export CDAR_SHIM_ACCESS=none
    fails_with "this user cannot read /dev/sr0" toc --drive D
    [ "$(count "open /dev/sr0 .* -> EACCES")" -gt 0 ] || fail "the device was not opened"
    ;;
  read_only)
    # Read access alone is enough to read a disc.
    export CDAR_SHIM_ACCESS=ro
    toc_and_rip 0 --offset 0
    ;;
  unprivileged)
    # A user without CAP_SYS_RAWIO (in the cdrom group) who may open the device for writing
    # sends every command the library needs: READ CD, and SET CD SPEED on the open for writing.
    export CDAR_SHIM_PRIVILEGED=0
    toc_and_rip 0 --offset 0
    [ "$(count " -> EPERM")" -eq 0 ] || fail "commands were refused: $(grep EPERM shim.log | sort -u)"
    ;;
  unprivileged_read_only)
    # The same user with read access only: the kernel refuses SET CD SPEED on the read-only
    # open, and the library reads at the drive's own speed.
    export CDAR_SHIM_PRIVILEGED=0 CDAR_SHIM_ACCESS=ro
    toc_and_rip 0 --offset 0
    [ "$(count "cdb=BB .* read-only -> EPERM")" -gt 0 ] || fail "SET CD SPEED was not refused"
    [ "$(count " -> EPERM")" -eq "$(count "cdb=BB .* -> EPERM")" ] || fail "more was refused"
    ;;
  unprivileged_vendor)
    # A drive without the CD-DA bit whose vendor needs a vendor read command cannot be read by
    # a user without CAP_SYS_RAWIO: the kernel refuses the command, and cdar says the library
    # could not start.
    export CDAR_SHIM_PRIVILEGED=0 CDAR_SHIM_CDDA=0 CDAR_SHIM_VENDOR=PLEXTOR CDAR_SHIM_READS=d8
    fails_with "Initialize failed on drive D" rip --drive D --out out --quiet
    [ "$(count "cdb=D8 .* -> EPERM")" -gt 0 ] || fail "the vendor read was not refused"
    ;;
  no_device)
    export CDAR_SHIM_NODES=
    fails_with "no CD drive found" toc
    fails_with "no CD device stands for D:" toc --drive D
    fails_with "--drive /dev/sr0 is no CD device; this system has none" toc --drive /dev/sr0
    fails_with "no CD drive found" drives
    ;;
  musicbrainz)
    # cdar's MusicBrainz disc ID is libdiscid's, read from the same device.
    for image in three enhanced trailing mixed; do
      export CDAR_SHIM_CUE="$images/$image.cue"
      theirs=$(LD_PRELOAD="${CDAR_SHIM_PRELOAD_FIRST:+$CDAR_SHIM_PRELOAD_FIRST:}$shim" \
        "$CDAR_DISCID_CHECK" /dev/sr0) || fail "$image: libdiscid: $theirs"
      cdar toc --drive D >toc.txt 2>err.txt || fail "$image: toc: $(cat err.txt)"
      ours=$(sed -n 's/^MusicBrainz disc ID: //p' toc.txt)
      [ "$ours" = "$theirs" ] || fail "$image: cdar says $ours, libdiscid $theirs"
    done
    ;;
  two_drives)
    # sr2 before sr10: D: is sr2, E: sr10, and there is no F:. The library checks every CD
    # drive (it opens each and asks its INQUIRY), and runs the rest on the one asked for.
    export CDAR_SHIM_NODES=sr10,sr2
    for drive in D:sr2:sr10 E:sr10:sr2; do
      letter=${drive%%:*}
      node=${drive#*:}
      other=${node#*:}
      node=${node%:*}
      : >shim.log
      cdar toc --drive "$letter" >toc.txt 2>err.txt || fail "toc of $letter: $(cat err.txt)"
      [ "$(count "SG_IO $node .* cdb=43 ")" -gt 0 ] &&
        [ "$(count "SG_IO $other .* cdb=([02-9A-F][0-9A-F]|1[013-9A-F])")" -eq 0 ] ||
        fail "$letter: is not $node: $(grep -o "SG_IO sr[0-9]* .* cdb=.." shim.log | sort | uniq -c)"
    done
    fails_with "no CD device stands for F:" toc --drive F
    # drives lists both, each by its letter and device.
    cdar drives >drives.txt 2>err.txt || fail "drives: $(cat drives.txt err.txt)"
    [ "$(grep -c "^[DE]:  /dev/sr" drives.txt)" -eq 2 ] && grep -q "^D:  /dev/sr2  CDAREADR" drives.txt &&
      grep -q "^E:  /dev/sr10  CDAREADR" drives.txt || fail "drives: $(cat drives.txt)"
    # A device path names the letter of its device: /dev/sr10 is E:.
    : >shim.log
    cdar toc --drive /dev/sr10 >toc.txt 2>err.txt || fail "toc of /dev/sr10: $(cat err.txt)"
    [ "$(count "SG_IO sr10 .* cdb=43 ")" -gt 0 ] && [ "$(count "SG_IO sr2 .* cdb=43 ")" -eq 0 ] ||
      fail "/dev/sr10 is not sr10: $(grep -o "SG_IO sr[0-9]* .* cdb=.." shim.log | sort | uniq -c)"
    fails_with "--drive /dev/sr3 is no CD device; the CD devices are /dev/sr2 \(D:\), /dev/sr10 \(E:\)" \
      toc --drive /dev/sr3
    ;;
  enhanced)
    # The last audio track of an enhanced CD ends where the gap between the sessions starts:
    # 1537 sectors, exactly.
    export CDAR_SHIM_CUE="$images/enhanced.cue"
    cdar toc --drive D >toc.txt 2>err.txt || fail "toc: $(cat toc.txt err.txt)"
    "$check" "$CDAR_SHIM_CUE" --toc toc.txt || fail "the track table differs"
    grep -q "^ *2  audio .* 1537  00:20.37" toc.txt || fail "track 2: $(cat toc.txt)"
    ;;
  *)
    fail "no such case"
    ;;
esac
echo "linux_cases $name: ok"
