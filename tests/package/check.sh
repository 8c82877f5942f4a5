#!/bin/sh
# Installs the build into a temporary prefix, then builds and runs a C host against it twice:
# through find_package(cdareader) and through pkg-config. Usage: check.sh BUILD_DIR SOURCE_DIR
set -e
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
cmake -S "$source/tests/package" -B "$work/host" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/host" >/dev/null
LD_LIBRARY_PATH="$work/prefix/lib" "$work/host/package_host"
if command -v pkg-config >/dev/null 2>&1; then
  flags=$(PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" pkg-config --cflags --libs cdareader)
  cc -o "$work/pc_host" "$source/tests/package/host.c" $flags
  LD_LIBRARY_PATH="$work/prefix/lib" "$work/pc_host"
fi
# The static archive links without the shared library.
cc -o "$work/static_host" "$source/tests/package/host.c" -I"$work/prefix/include" \
  "$work/prefix/lib/libcdareader.a" -lstdc++ -lm -lpthread
"$work/static_host"
