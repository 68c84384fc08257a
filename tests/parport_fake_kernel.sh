#!/usr/bin/env bash
# The hardware backend's reasons for each base, on a made-up kernel: in a
# mount namespace of its own, /proc/sys/dev shows a parport0 (at 0x378, or
# with what base-addr says) and /dev holds (or lacks) a /dev/parport0 of
# some kind, with no ppdev driver behind it. Needs root for the namespace;
# skipped (77) without it, and on a machine with parallel ports of its own,
# where a real ppdev could answer the made-up node.
# Argument: the parport_test program.
set -u
TEST=$1
[ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null || { echo "needs root and unshare"; exit 77; }
[ ! -e /proc/sys/dev/parport ] || { echo "this machine has parallel ports: not on a made-up kernel"; exit 77; }
failures=0

run_case() {  # run_case NAME NODE AS-USER BASE-ADDR [N:BASE,...]
  local name=$1 node=$2 user=$3 base=$4 more=${5:-}
  unshare -m bash -s "$TEST" "$name" "$node" "$user" "$base" "$more" <<'INNER'
set -eu
test=$1 name=$2 node=$3 user=$4 base=$5 more=$6
fake=$(mktemp -d)
trap 'umount /proc/sys/dev /dev 2>/dev/null || true; rm -rf "$fake"' EXIT
mkdir -p "$fake/sys/parport/parport0" "$fake/dev"
printf '%b' "$base" >"$fake/sys/parport/parport0/base-addr"
# More ports (without device files), as N:BASE.
for port in ${more//,/ }; do
  mkdir -p "$fake/sys/parport/parport${port%%:*}"
  printf '%s\t0\n' "${port#*:}" >"$fake/sys/parport/parport${port%%:*}/base-addr"
done
printf '%s\n' "$name" >"$fake/sys/case"
mount --bind "$fake/sys" /proc/sys/dev
mount -t tmpfs tmpfs /dev
mknod -m 666 /dev/null c 1 3
case $node in
  ppdev) mknod -m 600 /dev/parport0 c 99 0 ;;
  other-minor) mknod -m 600 /dev/parport0 c 99 1 ;;
  block) mknod -m 600 /dev/parport0 b 99 0 ;;
  null) mknod -m 666 /dev/parport0 c 1 3 ;;
  file) echo x >/dev/parport0 ;;
  fifo) mkfifo /dev/parport0 ;;
esac
cp "$test" "$fake/parport_test" && chmod 755 "$fake" "$fake/parport_test"
if [ "$user" = root ]; then
  "$fake/parport_test" --gtest_filter='ParportFakeKernel.*' --gtest_brief=1
else
  setpriv --reuid="$user" --regid=nogroup --clear-groups "$fake/parport_test" \
    --gtest_filter='ParportFakeKernel.*' --gtest_brief=1
fi
INNER
}

for c in "no-ppdev-driver ppdev root 888\\t0\\n" "no-device-file none root 888\\t0\\n" \
  "no-permission ppdev nobody 888\\t0\\n" "other-minor other-minor root 888\\t0\\n" \
  "block-device block root 888\\t0\\n" "other-device null root 888\\t0\\n" \
  "regular-file file root 888\\t0\\n" "fifo fifo root 888\\t0\\n" \
  "base-with-junk ppdev root 888abc\\t0\\n" "base-leading-zero ppdev root 0888\\t0\\n" \
  "base-signed ppdev root +888\\t0\\n" "base-empty ppdev root \\n" \
  "cards-in-kernel-order none root 632\\t0\\n 2:57360,10:53264" \
  "card-left-over none root 888\\t0\\n 1:632,2:956,3:57360"; do
  set -- $c
  if timeout 10 bash -c "$(declare -f run_case); TEST=$TEST run_case $1 $2 $3 '$4' '${5:-}'"; then
    echo "ok   $1"
  else
    echo "FAIL $1"
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] && echo "all passed" || exit 1
