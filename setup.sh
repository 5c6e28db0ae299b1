#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Zentrigo need.
# Idempotent: silent and quick when everything is already there.
# `./setup.sh fuzz` also installs clang, for the fuzz preset (see fuzz/README.md).
set -euo pipefail

packages=(
  # toolchain and test framework
  cmake ninja-build g++ pkg-config
  # a faster linker for the large sanitized test programs
  lld
  # compiler cache: a second build of the same sources takes minutes, not tens of minutes
  ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  # libraries the platform layer and the system call
  libpng-dev libjpeg62-turbo-dev libturbojpeg0-dev libgif-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core fonts-liberation2
  zlib1g-dev libminizip-dev libcurl4-openssl-dev libpugixml-dev libssl-dev
  # whole-buffer deflate, two to three times zlib's speed: PNG frames and zip entries of sequences
  libdeflate-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  # sound (PlaySound, ALSA microphones) and the real display (X11 through xcb, shared-memory images)
  libasound2-dev libxcb1-dev libxcb-shm0-dev
  # the characters of keysyms (what the display's keyboard mapping gives, typed)
  libxkbcommon-dev
  # independent readers used by the tests
  ffmpeg unzip python3
  # a virtual X server and input sent through it, for the display tests
  xvfb libxcb-xtest0-dev xdotool
  # the FTP server the internet classes are tested against
  python3-pyftpdlib
  # locale sources, so tests can build a decimal-comma locale
  locales
)
if [ "${1:-}" = fuzz ]; then
  # clang with libFuzzer and its sanitizer runtimes
  packages+=(clang libclang-rt-dev)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
