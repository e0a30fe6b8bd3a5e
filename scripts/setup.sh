#!/usr/bin/env bash
# Installs every Debian package Brimlet needs to build, run and test.
# Idempotent: when everything is present it only checks and returns, needing
# no privileges. Installing needs root: run it as root, or as a user who may
# use sudo (it calls sudo only when not root). Package names are Debian's
# unversioned ones wherever Debian has one, so it works on the current release
# as well as on Debian 12.
set -euo pipefail

packages=(
  git build-essential cmake pkg-config clang-format clang libclang-rt-dev
  llvm
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  gobjc
  libgnustep-base-dev libgnustep-gui-dev gnustep-base-runtime gnustep-gui-runtime
  gnustep-back gnustep-back-common
  libpango1.0-dev libcairo2-dev libfontconfig-dev libharfbuzz-dev libx11-dev
  fonts-dejavu-core fonts-dejavu-extra fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji
  xvfb xauth openbox xdotool xclip imagemagick x11-utils x11-xserver-utils desktop-file-utils
  libxtst-dev libpcre2-dev
  ibus ibus-m17n m17n-db dbus locales gettext
  procps
  xdg-desktop-portal xdg-desktop-portal-gtk
)

# Installed packages and the virtual names they provide ("gnustep-back" is
# provided by the back end of the release's GNUstep version).
present="$(dpkg-query -W -f='${db:Status-Abbrev} ${Package} ${Provides}\n' 2>/dev/null |
  awk '$1 == "ii" { for (i = 2; i <= NF; i++) { sub(/:.*/, "", $i); print $i } }' | tr -d ',' | sort -u)"
missing=()
for p in "${packages[@]}"; do
  grep -qxF "$p" <<<"$present" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    {
      echo "setup: these packages are missing: ${missing[*]}"
      echo "setup: installing them needs root. Run this script as root (for example: su -c 'bash scripts/setup.sh'),"
      echo "setup: or install sudo as root and give your user the right to use it, then run it again."
    } >&2
    exit 1
  fi
  sudo="sudo"
fi

echo "setup: installing ${#missing[@]} Debian packages and what they need: ${missing[*]}" >&2
echo "setup: the first time this is several hundred packages and takes a few minutes; apt shows its progress below." >&2
# sudo resets the environment, so the front end is passed on the command line.
apt=(env DEBIAN_FRONTEND=noninteractive apt-get)
$sudo "${apt[@]}" update
$sudo "${apt[@]}" install -y --no-install-recommends "${missing[@]}"
echo "setup: done." >&2
