#!/usr/bin/env bash
# Runs one program on a made-up kernel, in the mount namespace that
# `unshare -m` gave this script: /proc/sys/dev lists the ports of
# $FAKE_PORTS (parport0 at 0x378 without it), and /dev is a tmpfs holding
# their ppdev nodes (char 99:N, group lp, the given mode) beside the
# terminal's /dev/pts. Only the program gets PRELOAD (the emulated ppdev
# driver, or none: a node with no driver behind it). $WRAP, if set, goes
# in front of the program (strace, say).
#
# $FAKE_PORTS: one entry a port, BASE[:NODE[:N]]. BASE is what base-addr
# says before its tab (the kernel writes decimal; an empty BASE leaves
# the file an empty line). NODE is the /dev/parportN there: ppdev (the
# default), none, other-minor, block, null (the null device), file or
# fifo. N is the port's number, by default one more than the entry
# before's.
# Arguments: STATE-DIR NODE-MODE USER PRELOAD PROGRAM [ARGS...], where USER
# is root, lp (a user in group lp) or other (a user outside it).
set -eu
state=$1 mode=$2 user=$3 preload=$4 program=$5
shift 5
ns=$(mktemp -d "$state/ns.XXXXXX")
chmod 755 "$ns"
mkdir -p "$ns/dev"
mount -t tmpfs -o mode=755 tmpfs "$ns/dev"
n=0
for entry in ${FAKE_PORTS:-888}; do
  IFS=: read -r base node number <<<"$entry"
  n=${number:-$n}
  mkdir -p "$ns/sys/parport/parport$n"
  if [ -n "$base" ]; then
    printf '%s\t0\n' "$base" >"$ns/sys/parport/parport$n/base-addr"
  else
    echo >"$ns/sys/parport/parport$n/base-addr"
  fi
  node_file=$ns/dev/parport$n
  case ${node:-ppdev} in
    ppdev) mknod -m "$mode" "$node_file" c 99 "$n" ;;
    other-minor) mknod -m "$mode" "$node_file" c 99 $((n + 1)) ;;
    block) mknod -m "$mode" "$node_file" b 99 "$n" ;;
    null) mknod -m 666 "$node_file" c 1 3 ;;
    file) echo x >"$node_file" ;;
    fifo) mkfifo "$node_file" ;;
    none) ;;
  esac
  [ ! -e "$node_file" ] || chgrp lp "$node_file"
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
cp "$program" "$ns/"
program=$ns/$(basename "$program")
if [ "$preload" != none ]; then
  cp "$preload" "$ns/"
  preload=$ns/$(basename "$preload")
  # A sanitizer build wants its runtime first.
  asan=$(ldd "$program" | awk '/libasan/ {print $3}')
  preload="${asan:+$asan }$preload"
else
  preload=
fi
case $user in
  root) as=() ;;
  lp) as=(setpriv --reuid=nobody --regid=nogroup --groups=lp) ;;
  other) as=(setpriv --reuid=nobody --regid=nogroup --clear-groups) ;;
esac
exec "${as[@]}" ${WRAP:-} env FAKE_PPDEV_DIR="$state" ${preload:+LD_PRELOAD="$preload"} \
  "$program" "$@"
