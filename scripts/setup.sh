#!/usr/bin/env bash
# Installs every Debian package Brimlet needs to build, run and test.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang-format clang libclang-rt-14-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libobjc-12-dev gobjc
  libgnustep-base-dev libgnustep-gui-dev gnustep-base-runtime gnustep-gui-runtime
  gnustep-back0.29-cairo gnustep-back-common
  libpango1.0-dev libcairo2-dev libfontconfig-dev libx11-dev
  fonts-dejavu-core fonts-dejavu-extra fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji
  xvfb xauth openbox xdotool xclip imagemagick x11-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}" >&2
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
