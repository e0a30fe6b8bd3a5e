#!/usr/bin/env bash
# Runs the README's test command as a newcomer would on a brand-new Debian:
# builds a minimal Debian tree with debootstrap (from this machine's
# configured Debian mirror and release), installs only sudo and git in it,
# makes an ordinary user who may use sudo, clones the commit being tested
# into that user's home and runs `bash scripts/test.sh` there as that user,
# in a login shell with a plain environment and no display.
#
#   scripts/test_on_fresh_debian.sh [COMMIT]     (as root; COMMIT defaults to HEAD)
#
# The tree lives in a private mount namespace: proc, sys, dev, dev/pts and a
# tmpfs on dev/shm are mounted there, and every mount is undone at the end,
# also on failure or interruption. The tree is deleted afterwards unless
# BRIMLET_KEEP_FRESH_TREE=1.
#
# Exit status: that of the test command; 3 when the fresh system could not be
# made for a reason outside the project (not root, no debootstrap, the mirror
# unreachable), with one line saying why.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
say() { echo "fresh-debian: $*" >&2; }
outside() {
  say "cannot make a fresh system: $* (nothing of the project was tested)"
  exit 3
}

# Inside the private mount namespace (the script runs itself again there).
if [[ "${1:-}" == "--inside" ]]; then
  tree="$2" user="$3"
  mounted=()
  undo_mounts() {
    local i
    # Processes left inside the tree keep its mounts busy.
    for pid in $(ls /proc | grep -E '^[0-9]+$'); do
      [[ "$(readlink "/proc/$pid/root" 2>/dev/null)" == "$tree" ]] && kill -9 "$pid" 2>/dev/null || true
    done
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
      umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || say "could not unmount ${mounted[i]}"
    done
  }
  trap undo_mounts EXIT
  mount --make-rprivate /
  mount -t proc proc "$tree/proc" && mounted+=("$tree/proc")
  mount -t sysfs sysfs "$tree/sys" && mounted+=("$tree/sys")
  mount --bind /dev "$tree/dev" && mounted+=("$tree/dev")
  mount --bind /dev/pts "$tree/dev/pts" && mounted+=("$tree/dev/pts")
  mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$tree/dev/shm" && mounted+=("$tree/dev/shm")
  # A login shell of the new user with a plain environment, as after logging in.
  status=0
  env -i TERM="${TERM:-dumb}" "$(command -v chroot)" "$tree" /bin/su - "$user" -c 'cd ~/brimlet && bash scripts/test.sh' ||
    status=$?
  exit "$status"
fi

[[ "$(id -u)" -eq 0 ]] || outside "this needs root (debootstrap, chroot, mount)"
commit="$(git -C "$root" rev-parse --verify "${1:-HEAD}^{commit}")"
started=$SECONDS

if ! command -v debootstrap >/dev/null 2>&1; then
  say "installing debootstrap"
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends debootstrap >/dev/null 2>&1 ||
    outside "debootstrap is not installed and apt-get could not install it"
fi

# This machine's Debian mirror and release, from its apt sources (the
# one-line form or deb822), the first entry of the main archive.
mirror="" suite=""
read -r mirror suite < <(
  {
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      awk '$1 == "deb" { u = ""; for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { u = $i; s = $(i + 1); break }
                         if (u != "" && u !~ /security/ && s !~ /-/) print u, s }' || true
    cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
      awk 'BEGIN { RS = ""; FS = "\n" }
           { u = ""; s = ""; t = 0
             for (i = 1; i <= NF; i++) {
               if ($i ~ /^Types:(.* )? *deb( |$)/) t = 1
               if ($i ~ /^URIs:/) { split($i, a, " "); u = a[2] }
               if ($i ~ /^Suites:/) { split($i, a, " "); s = a[2] }
               if ($i ~ /^Enabled: *no/) t = 0
             }
             if (t && u != "" && u !~ /security/ && s !~ /-/) print u, s }' || true
  } | head -n 1
) || true
[[ -n "$mirror" && -n "$suite" ]] || outside "no Debian mirror found in /etc/apt/sources.list or /etc/apt/sources.list.d"

tree="$(mktemp -d "${BRIMLET_FRESH_DIR:-/var/tmp}/brimlet-fresh-debian-XXXXXX")"
# The tree's top is the new system's root directory.
chmod 0755 "$tree"
log="$tree.debootstrap.log"
remove_tree() {
  # Nothing can be mounted under the tree here: its mounts lived only in the
  # namespace, which is gone. Check all the same before deleting.
  if grep -qF " $tree/" /proc/self/mountinfo; then
    say "left $tree in place: something is still mounted under it"
  elif [[ "${BRIMLET_KEEP_FRESH_TREE:-0}" == 1 ]]; then
    say "kept the tree in $tree"
  else
    rm -rf "$tree"
  fi
  rm -f "$log"
}
trap remove_tree EXIT

say "making a minimal Debian $suite in $tree from $mirror (debootstrap --variant=minbase, with sudo and git)"
t=$SECONDS
if ! debootstrap --variant=minbase --include=sudo,git "$suite" "$tree" "$mirror" >"$log" 2>&1; then
  tail -n 5 "$log" >&2
  outside "debootstrap of $suite from $mirror failed (see above)"
fi
say "the minimal system took $((SECONDS - t)) s"

# The new system's apt uses this machine's Debian sources (archive, updates,
# security), as an installed system would; its name servers too.
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [[ -f "$f" ]] && grep -qiE 'debian' "$f" && cp "$f" "$tree$f"
done
cp /etc/resolv.conf "$tree/etc/resolv.conf" 2>/dev/null || true
printf '127.0.0.1\tlocalhost\n127.0.1.1\t%s\n::1\tlocalhost ip6-localhost ip6-loopback\n' "$(hostname)" >"$tree/etc/hosts"
[[ -f "$tree/etc/apt/sources.list.d/debian.sources" ]] && rm -f "$tree/etc/apt/sources.list" || true
# Settings of this machine that only concern reaching its mirror.
for f in /etc/apt/apt.conf.d/*; do
  [[ -f "$f" ]] && grep -qE '^\s*Acquire::(Check-Valid-Until|Check-Date|http::Proxy|https::Proxy)' "$f" &&
    grep -E '^\s*Acquire::(Check-Valid-Until|Check-Date|http::Proxy|https::Proxy)' "$f" >>"$tree/etc/apt/apt.conf.d/99machine-mirror"
done

user="newcomer"
chroot "$tree" useradd --create-home --shell /bin/bash --groups sudo "$user"
# No password can be typed here, so the user may use sudo without one.
echo "$user ALL=(ALL:ALL) NOPASSWD: ALL" >"$tree/etc/sudoers.d/$user"
chmod 0440 "$tree/etc/sudoers.d/$user"
home="$tree/home/$user"
git clone --quiet --no-hardlinks "$root" "$home/brimlet"
git -C "$home/brimlet" checkout --quiet --detach "$commit"
chroot "$tree" chown -R "$user:$user" "/home/$user/brimlet"
say "running the README's test command as $user (a sudoer) on commit ${commit:0:12}"

status=0
unshare --mount --propagation private bash "$0" --inside "$tree" "$user" || status=$?
# 3 is kept for "no fresh system": a failing test command is never taken for it.
[[ $status -eq 3 ]] && status=1
say "the whole fresh-system run took $((SECONDS - started)) s; the test command ended with status $status"
exit "$status"
