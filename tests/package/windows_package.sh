#!/bin/sh
# Installs a Windows build into a temporary prefix and checks the package as it ships: its
# files; a DLL of the build's machine without debug information, carrying a version resource
# that reads as the header's version under Wine (version_check), importing only system DLLs and
# exporting exactly what the .def file lists; and an import library made from that .def file
# (by dlltool, as Microsoft's lib makes one) that links a C host, which then runs under Wine.
# Usage: windows_package.sh BUILD_DIR SOURCE_DIR MACHINE OBJDUMP DLLTOOL CC WINE_RUN PREFIX
#                           VERSION_CHECK_EXE
#   MACHINE is objdump's name of it: i386 or x86-64.
set -eu
build=$1
source=$2
machine=$3
objdump=$4
dlltool=$5
cc=$6
wine_run=$7
prefix=$8
version_check=$9
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "windows_package: $*" >&2
  exit 1
}

package=$work/package
cmake --install "$build" --prefix "$package" >/dev/null
for file in bin/cdareader.dll bin/cdar.exe lib/libcdareader.dll.a lib/cdareader.def \
  include/cdareader/cdareader.h README.txt; do
  [ -f "$package/$file" ] || fail "the package lacks $file"
done
dll=$package/bin/cdareader.dll

"$objdump" -f "$dll" | grep -q "file format pei-$machine\$" || fail "cdareader.dll is not $machine"
for binary in "$dll" "$package/bin/cdar.exe"; do
  if "$objdump" -h "$binary" | grep -q ' \.debug'; then
    fail "$(basename "$binary") carries debug information"
  fi
done
"$objdump" -h "$dll" | grep -q ' \.rsrc ' || fail "cdareader.dll has no resources"

# Every imported DLL is the system's own: the C++ runtime and the thread library are linked in.
"$objdump" -p "$dll" | sed -n 's/^[[:space:]]*DLL Name: //p' >"$work/imports"
[ -s "$work/imports" ] || fail "cdareader.dll imports nothing"
if grep -viE '^(kernel32|advapi32|msvcrt|winmm|user32)\.dll$' "$work/imports" >"$work/foreign"; then
  fail "cdareader.dll needs DLLs beyond the system's: $(tr '\n' ' ' <"$work/foreign")"
fi

# The export table against the .def file's EXPORTS.
"$objdump" -p "$dll" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p' |
  sort >"$work/exported"
sed -n '/^EXPORTS/,$p' "$package/lib/cdareader.def" | sed '1d;s/;.*//;s/[[:space:]]//g;/^$/d' |
  sort >"$work/listed"
[ -s "$work/exported" ] || fail "cdareader.dll exports nothing"
cmp -s "$work/exported" "$work/listed" ||
  fail "exports $(tr '\n' ' ' <"$work/exported")but cdareader.def lists $(tr '\n' ' ' <"$work/listed")"
grep -q '^LIBRARY cdareader$' "$package/lib/cdareader.def" || fail "cdareader.def names no library"

# An import library from the .def file alone, and a C host linked with it.
mkdir "$work/host"
"$dlltool" -d "$package/lib/cdareader.def" -l "$work/host/cdareader.lib"
"$cc" -o "$work/host/host.exe" -I "$package/include" "$source/tests/package/host.c" \
  "$work/host/cdareader.lib"
cp "$dll" "$work/host/"
expected=$("$source/tests/package/header-version.sh" "$source/include/cdareader/cdareader.h")
"$wine_run" "$prefix" "$work/host/host.exe" >"$work/host.txt" ||
  fail "the host linked through cdareader.def failed: $(cat "$work/host.txt")"
got=$(tr -d '\r' <"$work/host.txt")
[ "$got" = "$expected" ] || fail "the host linked through cdareader.def printed '$got', not $expected"
echo "windows_package: a host linked through cdareader.def runs ($got)"

# The version resource, as Windows reads it (Wine's drive Z: is the root of the file system).
status=0
"$wine_run" "$prefix" "$version_check" "Z:$(echo "$dll" | tr '/' '\\')" >"$work/version.txt" ||
  status=$?
tr -d '\r' <"$work/version.txt"
[ "$status" -eq 0 ] || fail "the version resource does not state the header's version"
echo "windows_package: ok"
