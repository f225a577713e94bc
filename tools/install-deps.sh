#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the Debian 12 packages that the build, the tests and CI use (as root, or through sudo).
# The 32-bit Windows builds run their tests under 32-bit Wine, hence the i386 architecture.
set -euo pipefail

packages=(
  cmake make ninja-build g++ binutils pkg-config dpkg-dev python3
  googletest libgtest-dev libbenchmark-dev zlib1g-dev libcli11-dev
  libspng-dev libopenexr-dev libtiff-dev libjpeg62-turbo-dev time
  libopenimageio-dev openimageio-tools imagemagick
  g++-mingw-w64-i686 wine wine32:i386
  git clang libclang-rt-14-dev llvm valgrind clang-tidy clang-format
  clang-14 lld-14 llvm-14 strace
  libcpp-httplib-dev chromium nodejs
)

as_root() {
  if [ "$(id -u)" = 0 ]; then
    env DEBIAN_FRONTEND=noninteractive "$@"
  else
    sudo env DEBIAN_FRONTEND=noninteractive "$@"
  fi
}

as_root dpkg --add-architecture i386
as_root apt-get update
as_root apt-get install -y --no-install-recommends "${packages[@]}"
# npm: Debian's own package with Debian's nodejs; a nodejs from elsewhere may bring npm itself.
if ! command -v npm >/dev/null; then
  as_root apt-get install -y --no-install-recommends npm
fi
