#!/usr/bin/env bash
# The README's commands as a new user meets them: a fresh minimal Debian
# root (debootstrap's minbase) with only git, make and sudo added, a clone
# of this tree's committed state in it, and the make goals run there, first
# as root (who installs what they need), then as a user whose login shell
# is /bin/sh. A missing install step fails here before it fails a user.
#
# Usage (as root): fresh_debian.sh SUITE ROOT-GOALS USER-GOALS
#   fresh_debian.sh trixie "test format-check tidy" test
# The root is made once in build/fresh-SUITE and removed at the end
# (KEEP_ROOT=1 keeps it, and a later run takes it as it is).
set -euo pipefail
suite=$1
root_goals=$2
user_goals=$3
src=$(cd "$(dirname "$0")/../.." && pwd)
root=$src/build/fresh-$suite
[ "$(id -u)" = 0 ] || { echo "fresh_debian.sh: needs root (debootstrap, chroot, mount)"; exit 1; }
command -v debootstrap >/dev/null || { echo "fresh_debian.sh: needs debootstrap"; exit 1; }

mounted() { grep -q " $root[/ ]" /proc/self/mountinfo; }
leave() {
  umount -R "$root" 2>/dev/null || true
  if mounted; then
    echo "fresh_debian.sh: $root is still mounted; left in place" >&2
  elif [ "${KEEP_ROOT:-}" != 1 ]; then
    rm -rf "$root"
  fi
}
in_root() {  # USER COMMAND: COMMAND in the root, as USER's login would
  chroot "$root" env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin \
    su - "$1" -c "$2" </dev/null
}

if [ ! -e "$root/etc/os-release" ]; then
  rm -rf "$root"
  mkdir -p "$root"
  echo "== debootstrap --variant=minbase $suite"
  debootstrap --variant=minbase "$suite" "$root" >"$src/build/fresh-$suite.log" 2>&1 ||
    { tail -n 20 "$src/build/fresh-$suite.log"; exit 1; }
fi
trap leave EXIT
# / a mount point of its own (unshare -m needs one), then what a booted
# system has mounted.
mount --bind "$root" "$root"
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys" && mount --make-rslave "$root/sys"
mount --rbind /dev "$root/dev" && mount --make-rslave "$root/dev"
chroot "$root" sh -c 'apt-get update -qq &&
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends git make sudo' \
  >/dev/null </dev/null
chroot "$root" id -u tester >/dev/null 2>&1 || chroot "$root" useradd -m -s /bin/sh tester

rm -rf "$root/root/qjx" "$root/home/tester/qjx"
git clone -q "$src" "$root/root/qjx"
git clone -q "$src" "$root/home/tester/qjx"
chroot "$root" chown -R tester:tester /home/tester/qjx

echo "== $(grep PRETTY_NAME "$root/etc/os-release" | cut -d'"' -f2), as root: make $root_goals"
in_root root "cd qjx && make $root_goals"
echo "== the same, as a user whose login shell is /bin/sh: make $user_goals"
in_root tester "cd qjx && make $user_goals"
