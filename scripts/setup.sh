#!/usr/bin/env bash
# Installs what building and testing need on Debian 12, only what is missing, quietly.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build
  libgtest-dev libgmock-dev libbenchmark-dev
  libarchive-dev
  # the whole-stream checks of compressed tar files (gzip CRC-32, xz, bzip2 and zstd checks)
  liblzma-dev libbz2-dev libzstd-dev
  # CRC-32 for the ZIP reader's Unicode names, deflate for the tests' ZIP builder
  zlib1g-dev
  # 7-Zip's AES for our 7z coders: AES-256 and SHA-256
  nettle-dev
  # the ZIP writer: libzip copies the members it keeps as they are stored
  libzip-dev
  # solid RAR 4 members, which libarchive refuses, for our UNRAR32.DLL
  libunarr-dev
  # the CAB writer, and the readers that check the cabinets we write
  libgcab-dev gcab cabextract
  # LZX and Quantum cabinets that libarchive cannot decode, for our CAB32.DLL
  libmspack-dev
  # AES-256 and SHA-256 for reading encrypted 7z archives
  nettle-dev
  qt6-base-dev fonts-noto-cjk xvfb xauth imagemagick
  # a window manager on the virtual screen, so that screenshots show the frames and titles users see
  openbox
  # the viewers' English texts (lupdate, lrelease), Qt's own translated dialogs, the SVG icons
  qt6-tools-dev qt6-l10n-tools qt6-translations-l10n libqt6svg6
  attr
  # the formatting check (scripts/check-format.sh)
  clang-format git
  # independent readers that the tests compare our archivers with
  lhasa libarchive-tools 7zip unar zip unzip
  # ARJ archives for our UNARJ32J.DLL, and its check of what we write
  arj
  # the TAR32.DLL tests make and read back tar, cpio and ar archives with these
  tar cpio binutils gzip bzip2 xz-utils zstd lz4
  # 7-Zip's Linux console self-extractor module, /usr/lib/p7zip/7zCon.sfx
  p7zip-full
  # the archiver benchmarks (bench/archivers/run_lzh_bench.sh)
  hyperfine
  # the fuzz targets (scripts/fuzz-smoke.sh): clang with libFuzzer and its sanitizers
  clang-14 libclang-rt-14-dev
  # arctool's command line and JSON
  libcli11-dev nlohmann-json3-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
