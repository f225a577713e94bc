#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the Debian 12 packages the project needs (as root, or through sudo):
#   tools/install-deps.sh              what building the programs and running the default test
#                                      workflow (cmake --workflow --preset default) need
#   tools/install-deps.sh --windows    and what the two 32-bit Windows presets need (mingw-w64,
#                                      clang/LLVM 14, 32-bit Wine: adds the i386 architecture)
#   tools/install-deps.sh --ci         everything .ci/run uses: the Windows set, clang for the
#                                      build types, sanitizers and fuzzers, valgrind, clang-format,
#                                      clang-tidy, lintian, a locale with a decimal comma
#                                      (de_DE.UTF-8) for the locale test, and chromium, nodejs
#                                      and npm for the preview page's browser test
#   tools/install-deps.sh --list [--windows|--ci]
#                                      prints the packages, one a line, and installs nothing
set -euo pipefail

usage() {
  echo "usage: tools/install-deps.sh [--list] [--windows|--ci]" >&2
  exit 2
}

# The programs: compilers, CMake, Ninja and pkg-config, the command line, each image format's
# own library (and libdeflate, which inflates zip-compressed OpenEXR scanlines), the preview
# server's HTTP library, lensfun with its database for radialwarp-fit --lens (lensfun's pkg-config
# file needs GLib's development files), the Python module's pybind11, Python's headers and NumPy,
# and OpenColorIO for colour spaces.
build=(cmake ninja-build g++ pkg-config libcli11-dev libspng-dev libopenexr-dev libtiff-dev
  libjpeg62-turbo-dev zlib1g-dev libdeflate-dev libcpp-httplib-dev liblensfun-dev
  liblensfun-data-v1 libglib2.0-dev pybind11-dev python3-dev python3-numpy libopencolorio-dev)
# The default test workflow: GoogleTest and Google Benchmark (built by default), OpenImageIO
# (library and tools) as the tests' independent reader, Python for the documentation's examples,
# strace for the output file's order of system calls, time for the command's peak memory,
# dpkg-dev and file for the package test (cpack), pytest and OpenImageIO's Python module for the
# Python module's tests, OpenColorIO's tools (ociocheck) for the shipped config's check.
tests=(libgtest-dev libbenchmark-dev libopenimageio-dev openimageio-tools python3 strace time
  dpkg-dev file python3-pytest python3-openimageio opencolorio-tools)
# The presets windows (mingw-w64, its GoogleTest built from googletest's sources, Wine) and
# windows-native-abi (clang-14, lld-14, llvm-14).
windows=(g++-mingw-w64-i686 googletest wine wine32:i386 clang-14 lld-14 llvm-14)
# .ci/run beyond those: the clang build types, sanitizer and fuzzer runtimes, the static checks,
# valgrind, git (the sources the checks take), lintian, the locales, chromium and nodejs (with
# npm, below) for the preview page's browser test, and Slurm with munge for the array job's test
# (each test left out of a build where its tools are missing).
ci=(clang libclang-rt-14-dev llvm clang-format clang-tidy valgrind git lintian locales chromium
  nodejs slurm-wlm munge)
# The locale the locale test needs, generated with --ci.
ci_locale="de_DE.UTF-8 UTF-8"

list=false
set_name=default
for arg in "$@"; do
  case "$arg" in
    --list) list=true ;;
    --windows | --ci)
      [ "$set_name" = default ] || usage
      set_name=${arg#--}
      ;;
    *) usage ;;
  esac
done

packages=("${build[@]}" "${tests[@]}")
case "$set_name" in
  windows) packages+=("${windows[@]}") ;;
  ci) packages+=("${windows[@]}" "${ci[@]}") ;;
esac

if $list; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

as_root() {
  if [ "$(id -u)" = 0 ]; then
    env DEBIAN_FRONTEND=noninteractive "$@"
  else
    sudo env DEBIAN_FRONTEND=noninteractive "$@"
  fi
}

if [ "$set_name" != default ]; then
  as_root dpkg --add-architecture i386
fi
as_root apt-get update
as_root apt-get install -y --no-install-recommends "${packages[@]}"
if [ "$set_name" = ci ] && ! locale -a | grep -qix 'de_DE.utf8'; then
  grep -qx "$ci_locale" /etc/locale.gen || echo "$ci_locale" | as_root tee -a /etc/locale.gen >/dev/null
  as_root locale-gen
fi
# npm: Debian's own package with Debian's nodejs; a nodejs from elsewhere may bring npm itself.
if [ "$set_name" = ci ] && ! command -v npm >/dev/null; then
  as_root apt-get install -y --no-install-recommends npm
fi
