#!/bin/sh
# Names in many scripts through cdar, under Wine (cdar.exe) or natively: output folders and
# --name-tracks titles in Latin with accents, Greek, Cyrillic, Japanese and an emoji, a sheet
# whose folder, own name and FILE name are not ASCII, an image generated under such a name,
# and messages that name such a file. The names are checked on this side, where Wine keeps a
# Windows name as its UTF-8; and the CD-Text of sheets whose texts ISO 8859-1 cannot hold:
# an en dash and an emoji (kept as '?' with a note, the other texts whole) and Japanese
# (written in MS-JIS, whole).
# Usage: cdar_names.sh SCRATCH_PARENT flac|no-flac CDAR [RUNNER ARGS...]
#   RUNNER: cmake/wine-run.sh PREFIX for cdar.exe; nothing natively.
set -eu
parent=$1
flac=$2
shift 2
cdar_program=$1
shift
# Wine takes the command line and makes file names in the locale's character set.
LC_ALL=C.UTF-8
export LC_ALL
mkdir -p "$parent"
work=$(mktemp -d "$parent/cdar_names.XXXXXX")
cd "$work"
fail() {
  echo "cdar_names: $*" >&2
  exit 1
}
# cdar as the runner starts it, from any folder.
{
  printf '#!/bin/sh\nexec'
  for word in "$@" "$cdar_program"; do printf " '%s'" "$word"; done
  printf ' "$@"\n'
} >"$work/run-cdar"
chmod +x "$work/run-cdar"
# Runs cdar; out.txt and err.txt get what it wrote, without the CR of Windows' line ends.
cdar() {
  status=0
  "$work/run-cdar" "$@" >out.raw 2>err.raw || status=$?
  tr -d '\r' <out.raw >out.txt
  tr -d '\r' <err.raw >err.txt
  return $status
}

# One image of three tracks of 300 sectors; sheets name it with their own texts.
cdar generate base.cue --tracks 300,300,300 --seed 7 || fail "generate: $(cat err.txt)"
sheet() { # FILE DISC_TITLE TITLE1 TITLE2 TITLE3
  printf 'TITLE "%s"\nFILE "%s" BINARY\n' "$2" "$1"
  n=1
  for title in "$3" "$4" "$5"; do
    printf '  TRACK 0%d AUDIO\n    TITLE "%s"\n    INDEX 01 00:%02d:00\n' $n "$title" \
      $(((n - 1) * 4))
    n=$((n + 1))
  done
}

# A sheet in a folder of Cyrillic and Japanese, named in Greek and an emoji, its BINARY file
# named in Latin with accents and Japanese.
folder="Диск 東京"
mkdir "$folder"
cp base.bin "$folder/Café 日本.bin"
sheet "Café 日本.bin" "Ça va" "Jóga" "Smörgåsbord" "Señor" >"$folder/Ωμέγα 🎵.cue"
cdar toc --image "$folder/Ωμέγα 🎵.cue" || fail "toc of a sheet of such names: $(cat err.txt)"
grep -q "^  track 1 title: Jóga$" out.txt || fail "toc: $(cat out.txt)"
[ ! -s err.txt ] || fail "toc said: $(cat err.txt)"

# Latin with accents, in ISO 8859-1: the issue's "01 - Jóga" and an output folder "wu4é".
latin_format=raw
[ "$flac" = flac ] && latin_format=flac
cdar rip --image "$folder/Ωμέγα 🎵.cue" -o wu4é --name-tracks -f $latin_format -q ||
  fail "rip into wu4é: $(cat err.txt)"
[ "$(ls wu4é | tr '\n' '|')" = \
  "01 - Jóga.$latin_format|02 - Smörgåsbord.$latin_format|03 - Señor.$latin_format|disc.cue|rip.log|" ] ||
  fail "wu4é holds: $(ls -A wu4é)"
grep -q "^FILE \"01 - Jóga.$latin_format\"" wu4é/disc.cue || fail "disc.cue: $(cat wu4é/disc.cue)"
grep -q "^TITLE \"Ça va\"$" wu4é/disc.cue || fail "disc.cue: $(cat wu4é/disc.cue)"
grep -q "the files are in wu4é$" out.txt || fail "rip said: $(cat out.txt)"
if [ "$flac" = flac ]; then
  flac -d -s -f --force-raw-format --endian=little --sign=signed -o flac.raw \
    "wu4é/01 - Jóga.flac" || fail "01 - Jóga.flac does not decode"
  cmp -s flac.raw base.bin -n $((300 * 2352)) || fail "01 - Jóga.flac holds other audio"
fi

# Greek (without accents), Cyrillic and Japanese titles: MS-JIS holds all three.
sheet "Café 日本.bin" "東京" "Ωμεγα" "Кино" "日本語" >"$folder/jis.cue"
for out in Ωμέγα Кино 東京 "🎵 out"; do
  cdar rip --image "$folder/jis.cue" -o "$out" --name-tracks -f raw -q ||
    fail "rip into $out: $(cat err.txt)"
  [ "$(ls "$out" | tr '\n' '|')" = "01 - Ωμεγα.raw|02 - Кино.raw|03 - 日本語.raw|disc.cue|rip.log|" ] ||
    fail "$out holds: $(ls -A "$out")"
  cmp -s "$out/02 - Кино.raw" base.bin -i 0:$((300 * 2352)) -n $((300 * 2352)) ||
    fail "$out/02 - Кино.raw holds other audio"
  grep -q "^FILE \"03 - 日本語.raw\" BINARY$" "$out/disc.cue" || fail "disc.cue: $(cat "$out/disc.cue")"
  grep -q "^TITLE \"東京\"$" "$out/disc.cue" || fail "disc.cue: $(cat "$out/disc.cue")"
done
# A WAVE file of such a name, as cdar writes it, is an image of its own.
cdar rip --image "$folder/jis.cue" -o "Кино/wav" --name-tracks -t 2 -f wav -q ||
  fail "wav rip: $(cat err.txt)"
printf 'FILE "02 - Кино.wav" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n' >"Кино/wav/Кино.cue"
cdar rip --image "Кино/wav/Кино.cue" -o "Кино/wav/raw" -f raw -q || fail "rip of a WAVE: $(cat err.txt)"
cmp -s "Кино/wav/raw/track01.raw" "Кино/02 - Кино.raw" || fail "the WAVE file read back other audio"
# A message names such a file as it is.
if cdar rip --image "$folder/jis.cue" -o Кино --name-tracks -f raw -q; then
  fail "an existing file was overwritten"
fi
grep -q "01 - Ωμεγα.raw exists; use --force" err.txt || fail "message: $(cat err.txt)"
# A folder that cannot be made is named as it was asked for.
: >"файл"
if cdar rip --image "$folder/jis.cue" -o "файл/東京" -f raw -q; then
  fail "a folder was made inside a file"
fi
grep -q "файл.東京" err.txt || fail "message: $(cat err.txt)"

# An image generated under such names reads back.
cdar generate "Ωμέγα/Кино 🎵.cue" --tracks 150 --seed 3 ||
  fail "generate: $(cat err.txt)"
grep -q "^FILE \"Кино 🎵.bin\" BINARY" "Ωμέγα/Кино 🎵.cue" || fail "sheet: $(cat "Ωμέγα/Кино 🎵.cue")"
cdar rip --image "Ωμέγα/Кино 🎵.cue" -o "Ωμέγα/rip" -f raw -q || fail "rip: $(cat err.txt)"
cmp -s "Ωμέγα/rip/track01.raw" "Ωμέγα/Кино 🎵.bin" || fail "the generated image read back other audio"

# CD-Text that ISO 8859-1 cannot hold. An en dash and an emoji are in neither ISO 8859-1
# nor MS-JIS: each becomes '?' with one note, the other texts stay whole.
sheet "Café 日本.bin" "Night – Day" "Jóga" "Hi 🎵" "Señor" >"$folder/neither.cue"
for command in "toc" "rip -o neither -f raw -q"; do
  # shellcheck disable=SC2086
  cdar $command --image "$folder/neither.cue" || fail "$command of neither.cue: $(cat err.txt)"
  [ "$(grep -c "cannot be written in ISO 8859-1 or MS-JIS" err.txt)" -eq 2 ] ||
    fail "$command said: $(cat err.txt)"
  grep -q "disc title: \"Night – Day\" cannot be written .*; 1 character replaced with ?" err.txt ||
    fail "$command said: $(cat err.txt)"
done
cdar toc --image "$folder/neither.cue" || fail "toc of neither.cue: $(cat err.txt)"
for line in "  disc title: Night ? Day" "  track 1 title: Jóga" "  track 2 title: Hi ?" \
  "  track 3 title: Señor"; do
  grep -qx "$line" out.txt || fail "no \"$line\" in: $(cat out.txt)"
done
# Japanese with Greek and Cyrillic: MS-JIS, every text whole.
cdar toc --image "$folder/jis.cue" || fail "toc of jis.cue: $(cat err.txt)"
[ ! -s err.txt ] || fail "toc of jis.cue said: $(cat err.txt)"
for line in "  disc title: 東京" "  track 1 title: Ωμεγα" "  track 2 title: Кино" \
  "  track 3 title: 日本語"; do
  grep -qx "$line" out.txt || fail "no \"$line\" in: $(cat out.txt)"
done

cd /
rm -rf "$work"
