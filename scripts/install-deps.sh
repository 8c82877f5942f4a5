#!/bin/sh
# Installs on a Debian machine what the configurations need: the native toolchain and test
# libraries, the mingw-w64 i686 cross compiler of the posix thread model, 32-bit Wine to run
# the Windows programs, clang with libFuzzer for the fuzz targets, valgrind, and cd-paranoia
# and GNU time for the side-by-side benchmark, libcdio for the comparison of CD-Text
# decoding. Installs nothing when everything is present.
set -e

packages="cmake make g++ googletest libgtest-dev libbenchmark-dev g++-mingw-w64-i686-posix wine wine32:i386
clang libclang-rt-14-dev valgrind pkg-config cd-paranoia time libcdio-dev"

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

missing=""
for p in $packages; do
  installed "$p" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

echo "installing:$missing"
if [ "$(id -u)" -eq 0 ]; then
  sudo=""
elif command -v sudo >/dev/null 2>&1; then
  sudo="sudo"
else
  echo "missing packages:$missing; run this script as root to install them" >&2
  exit 1
fi

case " $missing " in
  *:i386*)
    dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
    ;;
esac
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends $missing
