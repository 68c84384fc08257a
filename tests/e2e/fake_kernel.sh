#!/usr/bin/env bash
# Runs one program on a made-up kernel, in the mount namespace that
# `unshare -m` gave this script: /proc/sys/dev lists parport0 at 0x378 (or
# parport0, 1, ... at the bases of $FAKE_PORTS, in decimal), and /dev is a
# tmpfs holding their ppdev nodes (char 99:N, group lp, the given mode)
# beside the terminal's /dev/pts. Only the program gets the emulated
# ppdev driver preloaded. $WRAP, if set, goes in front of the program
# (strace, say).
# Arguments: STATE-DIR NODE-MODE USER PRELOAD PROGRAM, where USER is root,
# lp (a user in group lp) or other (a user outside it).
set -eu
state=$1 mode=$2 user=$3 preload=$4 program=$5
ns=$(mktemp -d "$state/ns.XXXXXX")
chmod 755 "$ns"
mkdir -p "$ns/dev"
mount -t tmpfs -o mode=755 tmpfs "$ns/dev"
n=0
for base in ${FAKE_PORTS:-888}; do
  mkdir -p "$ns/sys/parport/parport$n"
  printf '%s\t0\n' "$base" >"$ns/sys/parport/parport$n/base-addr"
  mknod -m "$mode" "$ns/dev/parport$n" c 99 $n
  chgrp lp "$ns/dev/parport$n"
  n=$((n + 1))
done
mount --bind "$ns/sys" /proc/sys/dev
mknod -m 666 "$ns/dev/null" c 1 3
mknod -m 666 "$ns/dev/zero" c 1 5
mknod -m 666 "$ns/dev/tty" c 5 0
mknod -m 666 "$ns/dev/urandom" c 1 9
mkdir "$ns/dev/pts"
mount --rbind /dev/pts "$ns/dev/pts"
mount --rbind "$ns/dev" /dev

# Where a user other than root can read them.
cp "$program" "$preload" "$ns/"
program=$ns/$(basename "$program")
preload=$ns/$(basename "$preload")
# A sanitizer build wants its runtime first.
asan=$(ldd "$program" | awk '/libasan/ {print $3}')
case $user in
  root) as=() ;;
  lp) as=(setpriv --reuid=nobody --regid=nogroup --groups=lp) ;;
  other) as=(setpriv --reuid=nobody --regid=nogroup --clear-groups) ;;
esac
exec "${as[@]}" ${WRAP:-} env FAKE_PPDEV_DIR="$state" LD_PRELOAD="${asan:+$asan }$preload" "$program"
