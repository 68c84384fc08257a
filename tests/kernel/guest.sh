#!/usr/bin/env bash
# Builds the kernel suite's guest in OUT: Debian's own kernel of the
# series VERSION (6.1, 6.12), the one that the first of the meta-packages
# METAS that apt here knows for that series depends on (a release names a
# series' meta-package as its own default, linux-image-amd64, or by the
# series, linux-image-6.12-amd64), fetched once with apt-get download and
# never installed here, as an uncompressed vmlinux (QEMU boots it straight at
# its PVH entry) with its parport, parport_pc, ppdev and lp modules, kept
# in OUT/linux-image-*; and OUT/initrd.cpio: busybox, those modules, the
# programs with their libraries, setpriv, the terminfo entry and locale
# the programs need, and tests/kernel/init. OUT/current names the kernel
# in use.
# Exits 77 where apt here offers no kernel of the series (Debian 13 has no
# 6.1; Debian 12 has its 6.12 in the security archive only).
# Arguments: OUT VOLTMETER DEVTEST VERSION METAS (a space between them).
set -euo pipefail
out=$1 voltmeter=$2 devtest=$3 version=$4 metas=$5
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"

# The suite's entries run side by side and share apt's lists: one update
# at a time (a second one fails on apt's lock).
update() { flock "$out/../apt-update.lock" apt-get update -qq; }

# The kernel package of the series, by the first meta-package that has one.
kernel_package() {
  local meta
  for meta in $metas; do
    { apt-cache depends "$meta" 2>/dev/null || true; } |
      awk -v v="linux-image-$version" '$1 == "Depends:" && index($2, v) == 1 &&
        substr($2, length(v) + 1, 1) ~ /[-.+]/ { print $2; found = 1; exit }
        END { exit !found }' && return
  done
  true
}
package=$(kernel_package)
if [ -z "$package" ] && [ "$(id -u)" = 0 ]; then
  update
  package=$(kernel_package)
fi
# Offline, with apt's lists gone, the kernel fetched last time will do.
[ -n "$package" ] || package=$(readlink "$out/current" 2>/dev/null || true)
[ -n "$package" ] || {
  echo "apt here offers no $version kernel (by $metas; apt-get update, or this release has none)"
  exit 77
}

# As root apt cannot hand the download to its own user here; it says so.
download() { (cd "$fetch" && apt-get download -qq "$package" 2> >(grep -v unsandboxed >&2)); }

# unpack MAGIC TOOL: vmlinuz is a boot stub with the compressed vmlinux
# inside (xz in the 6.1 series, zstd in 6.12): it starts at the format's
# magic, and the stub's tail after it is none of that format's data.
unpack() {
  local start
  start=$(LC_ALL=C grep -obUaP "$1" "$vmlinuz" | head -n 1 | cut -d: -f1)
  [ -n "$start" ] || return 1
  tail -c +$((start + 1)) "$vmlinuz" | "$2" -dcq >"$fetch/kernel/vmlinux" 2>/dev/null || true
  [ "$(head -c 4 "$fetch/kernel/vmlinux" | od -An -tx1 | tr -d ' ')" = 7f454c46 ]
}

if [ ! -s "$out/$package/vmlinux" ]; then
  fetch=$(mktemp -d "$out/fetch.XXXXXX")
  trap 'rm -rf "$fetch"' EXIT
  if ! download; then
    # Lists older than the archive name a kernel it no longer has.
    [ "$(id -u)" = 0 ] || exit 1
    update
    package=$(kernel_package)
    download
  fi
  # The modules as they come: plain in the 6.1 series, xz-compressed in 6.12;
  # under /lib in Debian 12's packages, /usr/lib in Debian 13's.
  dpkg-deb --fsys-tarfile "$fetch"/*.deb >"$fetch/image.tar"
  tar -tf "$fetch/image.tar" |
    grep -E '^\./(boot/vmlinuz-|(usr/)?lib/modules/[^/]+/kernel/drivers/(parport/parport(_pc)?|char/(ppdev|lp))\.ko)' \
      >"$fetch/wanted" || true
  tar -x -C "$fetch" -f "$fetch/image.tar" -T "$fetch/wanted"
  rm "$fetch/image.tar"
  mkdir -p "$fetch/kernel/modules"
  find "$fetch" -path '*/lib/modules/*' -name '*.ko' -exec cp {} "$fetch/kernel/modules/" \;
  find "$fetch" -path '*/lib/modules/*' -name '*.ko.xz' \
    -exec sh -c 'xz -dc "$1" >"$2/$(basename "$1" .xz)"' sh {} "$fetch/kernel/modules" \;
  [ "$(find "$fetch/kernel/modules" -name '*.ko' | wc -l)" = 4 ] ||
    { echo "guest.sh: not the four modules in $package" >&2; exit 1; }
  vmlinuz=$(echo "$fetch"/boot/vmlinuz-*)
  unpack '\xfd7zXZ\x00' xz || unpack '\x28\xb5\x2f\xfd' zstd ||
    { echo "guest.sh: no vmlinux in $vmlinuz" >&2; exit 1; }
  # The kernel before it is no longer needed.
  find "$out" -mindepth 1 -maxdepth 1 -name 'linux-image-*' -exec rm -rf {} +
  mv "$fetch/kernel" "$out/$package"
fi
ln -sfn "$package" "$out/current"
kernel=$out/$package

# The initramfs, made anew each time: the programs may have changed.
root=$(mktemp -d)
chmod 755 "$root"
trap 'rm -rf "$root" ${fetch:+"$fetch"}' EXIT
mkdir -p "$root"/{bin,usr/bin,lib/modules,etc,proc,sys,dev,tmp,usr/lib/locale,usr/share/terminfo/t}
# with_libraries FILE DIR: FILE into DIR of the guest, with what ldd lists.
with_libraries() {
  cp "$1" "$root$2/"
  local lib
  for lib in $(ldd "$1" 2>/dev/null | awk '$2 == "=>" && $3 ~ /^\// { print $3 } $1 ~ /^\// { print $1 }'); do
    mkdir -p "$root$(dirname "$lib")"
    cp -L "$lib" "$root$lib"
  done
}
with_libraries "$(command -v busybox)" /bin
with_libraries "$voltmeter" /usr/bin
with_libraries "$devtest" /usr/bin
with_libraries "$(command -v setpriv)" /usr/bin
# busybox stty cannot size a terminal that has no size yet.
with_libraries "$(command -v stty)" /usr/bin
cp "$kernel"/modules/*.ko "$root/lib/modules/"
# The suite's terminal is a tmux pane; without the locale every frame
# came out blank.
for dir in /etc/terminfo /lib/terminfo /usr/share/terminfo; do
  [ -e "$dir/t/tmux-256color" ] && { cp "$dir/t/tmux-256color" "$root/usr/share/terminfo/t/"; break; }
done
cp -r /usr/lib/locale/C.utf8 "$root/usr/lib/locale/"
cat >"$root/etc/passwd" <<'USERS'
root:x:0:0:root:/:/bin/sh
tester:x:1000:1000:in group lp:/:/bin/sh
visitor:x:1001:1001:outside group lp:/:/bin/sh
USERS
cat >"$root/etc/group" <<'GROUPS'
root:x:0:
lp:x:7:tester
tester:x:1000:
visitor:x:1001:
GROUPS
cp "$here/init" "$root/init"
chmod 755 "$root/init"
(cd "$root" && find . | LC_ALL=C sort | cpio -o -H newc -R 0:0 --quiet) >"$out/initrd.cpio"
