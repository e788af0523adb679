#!/usr/bin/env bash
# Installs every Debian package the project needs; does nothing when all are present.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang lld libclang-rt-14-dev ccache pkg-config python3
  libgtest-dev libgmock-dev libbenchmark-dev
  libfmt-dev libtoml11-dev zlib1g-dev libzstd-dev liblzma-dev libflac-dev
  libsdl2-dev libimgui-dev libstb-dev
  libgl-dev libgl1-mesa-dri xvfb xfonts-base x11-utils mesa-utils imagemagick xdotool openbox fonts-dejavu-core
  gcc-mipsel-linux-gnu binutils-mipsel-linux-gnu
  genisoimage mame-tools xdelta3 zip unzip curl iproute2 strace
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
