#!/usr/bin/env bash
# The hardware backend's reasons for each base, on a made-up kernel: in a
# mount namespace of its own, /proc/sys/dev shows a parport0 at 0x378 and
# /dev holds (or lacks) a /dev/parport0 without a ppdev driver behind it.
# Needs root for the namespace; skipped (77) without it.
# Argument: the parport_test program.
set -u
TEST=$1
[ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null || { echo "needs root and unshare"; exit 77; }
failures=0

run_case() {  # run_case NAME DEVICE-FILE(yes/no) AS-USER
  local name=$1 file=$2 user=$3
  unshare -m bash -s "$TEST" "$name" "$file" "$user" <<'INNER'
set -eu
test=$1 name=$2 file=$3 user=$4
fake=$(mktemp -d)
trap 'umount /proc/sys/dev /dev 2>/dev/null || true; rm -rf "$fake"' EXIT
mkdir -p "$fake/sys/parport/parport0" "$fake/dev"
printf '888\t0\n' >"$fake/sys/parport/parport0/base-addr"
printf '%s\n' "$name" >"$fake/sys/case"
mount --bind "$fake/sys" /proc/sys/dev
mount -t tmpfs tmpfs /dev
mknod -m 666 /dev/null c 1 3
[ "$file" = yes ] && mknod -m 600 /dev/parport0 c 99 0
cp "$test" "$fake/parport_test" && chmod 755 "$fake" "$fake/parport_test"
if [ "$user" = root ]; then
  "$fake/parport_test" --gtest_filter='ParportFakeKernel.*' --gtest_brief=1
else
  setpriv --reuid="$user" --regid=nogroup --clear-groups "$fake/parport_test" \
    --gtest_filter='ParportFakeKernel.*' --gtest_brief=1
fi
INNER
}

for c in "no-ppdev-driver yes root" "no-device-file no root" "no-permission yes nobody"; do
  set -- $c
  if run_case "$1" "$2" "$3"; then echo "ok   $1"; else echo "FAIL $1"; failures=$((failures + 1)); fi
done
[ "$failures" -eq 0 ] && echo "all passed" || exit 1
