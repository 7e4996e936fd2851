#!/usr/bin/env bash
# Installs the Debian packages that building and testing hdsector need. Works as root
# (no sudo needed) and as a normal user with sudo.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libvterm-dev
  libnbd-dev nbdkit
  # the rescue tests: GNU ddrescue and ddrescuelog read and complete our maps
  gddrescue
  # the terminal's colour count from terminfo
  libncurses-dev
  mount
  # the search's tests: disks laid out and volumes made by the real tools
  fdisk gdisk dosfstools ntfs-3g exfatprogs e2fsprogs xfsprogs btrfs-progs cryptsetup-bin lvm2
  # pixels: PNG pictures, the font file reader, the desktop window, the VGA ROM font, and
  # the window tests' X server, key presses and pixel reads
  libpng-dev zlib1g-dev libsdl2-dev console-data
  xvfb xauth xdotool libx11-dev libxtst-dev
  # CI: the clang build and its fuzz targets, the format check, the newcomer's run on a
  # pseudo-terminal (script) from a fresh clone, and the Debian package's library
  # dependencies (dpkg-shlibdeps).
  clang libclang-rt-14-dev clang-format-14 bsdutils git dpkg-dev
  # CI: the Debian package's check
  lintian
)

if [ "$(id -u)" = 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "install-deps: run as root, or install sudo, to install: ${packages[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update
"${as_root[@]}" apt-get install -y --no-install-recommends "${packages[@]}"
