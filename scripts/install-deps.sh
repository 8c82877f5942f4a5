#!/bin/sh
# Installs on a Debian machine what the configurations need: the native toolchain and test
# libraries, the mingw-w64 i686 and x86-64 cross compilers of the posix thread model, 32-bit
# and 64-bit Wine to run the Windows programs (wine64 brings the 64-bit wineserver, which then
# serves the 32-bit prefixes too), the host compiler's 32-bit mode for the library preloaded
# into 32-bit Wine's process, clang with libFuzzer for the fuzz targets, valgrind, cd-paranoia
# and GNU time for the side-by-side benchmark, ISA-L (CRC32), libFLAC and the flac tools, libcurl
# (cdar fetches AccurateRip responses with it), and
# libdiscid and libcdio (which the disc ID and CD-Text tests compare with). Then builds, once,
# a static libFLAC for each Windows build from Debian's source package. Does nothing when
# everything is there.
set -e

packages="cmake make g++ googletest libgtest-dev libbenchmark-dev g++-mingw-w64-i686-posix
g++-mingw-w64-x86-64-posix wine wine32:i386 wine64
g++-multilib clang libclang-rt-14-dev clang-format-14 valgrind pkg-config cd-paranoia time libisal-dev libflac-dev
flac libdiscid-dev libcdio-dev dpkg-dev xz-utils libcurl4-openssl-dev"

# Where the Windows libFLACs are kept, shared by every checkout of the machine; the Windows
# builds look there (CDAR_FLAC_WINDOWS_PREFIX in tools/cdar/CMakeLists.txt).
flac_windows=${CDAR_FLAC_WINDOWS_PREFIX:-/opt/cdareader-deps}

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

# What runs as root: nothing more for root, sudo otherwise (when there is one).
if [ "$(id -u)" -eq 0 ]; then
  sudo=""
elif command -v sudo >/dev/null 2>&1; then
  sudo="sudo"
else
  sudo="no-root"
fi

missing=""
for p in $packages; do
  installed "$p" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "installing:$missing"
  if [ "$sudo" = no-root ]; then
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
fi

[ -f "$flac_windows/flac-i686-w64-mingw32/lib/libFLAC.a" ] &&
  [ -f "$flac_windows/flac-x86_64-w64-mingw32/lib/libFLAC.a" ] && exit 0
if [ "$sudo" = no-root ]; then
  echo "libFLAC for Windows is missing; run this script as root to build it" >&2
  exit 1
fi

# libFLAC for 32-bit and 64-bit Windows, static, without Ogg and without the programs:
# Debian's source package of the flac in use, fetched by apt from a source list of its own
# (the machine's apt configuration is left as it is), unpacked with Debian's patches,
# cross-built with the toolchain file of each Windows build. About 15 seconds each on two
# cores. Each is built in a scratch folder and moved into place when complete.
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $suite main" \
  >"$work/sources.list"
mkdir -p "$work/lists/partial" "$work/download"
apt_src="-q -o Dir::Etc::SourceList=$work/sources.list -o Dir::Etc::SourceParts=$work/none \
-o Dir::State::Lists=$work/lists -o APT::Sandbox::User=root"
# The version of the libFLAC the native build uses, so that the builds encode alike.
version=$(dpkg-query -W -f='${Version}' libflac-dev)
$sudo apt-get $apt_src update >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; exit 1; }
(cd "$work/download" && $sudo apt-get $apt_src source --download-only "flac=$version") \
  >>"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; exit 1; }
dpkg-source -x "$work"/download/flac_*.dsc "$work/src" >>"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; exit 1; }

for arch in i686 x86_64; do
  prefix="$flac_windows/flac-$arch-w64-mingw32"
  [ -f "$prefix/lib/libFLAC.a" ] && continue
  echo "building libFLAC for Windows ($arch) into $prefix"
  build="$work/build-$arch"
  cmake -S "$work/src" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$here/../cmake/mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DWITH_OGG=OFF -DBUILD_CXXLIBS=OFF \
    -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF \
    -DINSTALL_MANPAGES=OFF -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF \
    -DCMAKE_INSTALL_PREFIX="$work/prefix-$arch" >"$build.log" 2>&1 &&
    cmake --build "$build" -j "$(nproc)" >>"$build.log" 2>&1 &&
    cmake --install "$build" >>"$build.log" 2>&1 || { tail -40 "$build.log" >&2; exit 1; }
  echo "$version" >"$work/prefix-$arch/debian-version"
  $sudo mkdir -p "$flac_windows"
  $sudo rm -rf "$prefix.new"
  $sudo cp -r "$work/prefix-$arch" "$prefix.new"
  $sudo mv "$prefix.new" "$prefix"
done
