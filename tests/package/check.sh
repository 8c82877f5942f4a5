#!/bin/sh
# Installs the build into a temporary prefix, then builds and runs C hosts against it: through
# find_package(cdareader), with the shared library and with the static archive, and through
# pkg-config, dynamic and --static, and through cdareader-static.pc. The pkg-config --static
# host is linked against a copy of the prefix without the shared library (with it, -lcdareader
# finds the .so), cdareader-static against the whole prefix; no static host may need the shared
# library at run time. Every host, the CMake package and
# the pkg-config file must report the header's version.
# Usage: check.sh BUILD_DIR SOURCE_DIR
set -e
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
cp -R "$work/prefix" "$work/static"
rm -f "$work/static"/lib/libcdareader.so*

expected=$("$source/tests/package/header-version.sh" "$source/include/cdareader/cdareader.h")
check() {
  [ "$2" = "$expected" ] || { echo "$1: version $2, the header says $expected" >&2; exit 1; }
  echo "$1: ok ($2)"
}

cmake -S "$source/tests/package" -B "$work/host" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/host" >/dev/null
check "find_package, shared" "$(LD_LIBRARY_PATH="$work/prefix/lib" "$work/host/package_host")"
check "find_package, its version" "$(cat "$work/host/package_version.txt")"
check "find_package, static" "$("$work/host/package_static_host")"

PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig"
export PKG_CONFIG_PATH
check "pkg-config, its version" "$(pkg-config --modversion cdareader)"
cc -o "$work/pc_host" "$source/tests/package/host.c" $(pkg-config --cflags --libs cdareader)
check "pkg-config, shared" "$(LD_LIBRARY_PATH="$work/prefix/lib" "$work/pc_host")"
PKG_CONFIG_PATH="$work/static/lib/pkgconfig"
cc -o "$work/pc_static_host" "$source/tests/package/host.c" \
  $(pkg-config --static --cflags --libs cdareader)
check "pkg-config --static" "$("$work/pc_static_host")"
# cdareader-static names the archive itself: the full prefix, shared library and all, still
# links it statically.
PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig"
check "pkg-config cdareader-static, its version" "$(pkg-config --modversion cdareader-static)"
cc -o "$work/pc_archive_host" "$source/tests/package/host.c" \
  $(pkg-config --cflags --libs cdareader-static)
check "pkg-config cdareader-static" "$("$work/pc_archive_host")"
# The README's image host: a generated one-track image opened as the drive, through the shared
# library and through the archive, gives the image's bytes (the disc begins and ends in
# silence: what the read offset places past its end is silence too).
"$build/tools/cdar/cdar" generate "$work/one.cue" --tracks 900 --seed 3 --disc-silence 1000s >/dev/null
for host in "$work/host/package_image_host" "$work/host/package_static_image_host"; do
  LD_LIBRARY_PATH="$work/prefix/lib" "$host" "$work/one.cue" "$work/one.raw"
  cmp -s "$work/one.raw" "$work/one.bin" || { echo "$host: the track is not the image's" >&2; exit 1; }
  echo "$(basename "$host"): ok"
done
for host in "$work/host/package_static_host" "$work/pc_static_host" "$work/pc_archive_host"; do
  if ldd "$host" | grep -q libcdareader; then
    echo "$host needs the shared library" >&2
    exit 1
  fi
done
