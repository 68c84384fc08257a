#!/usr/bin/env bash
# The hardware backend's reasons for each base, on made-up kernels: each
# case's ports and device files in a mount namespace of its own
# (e2e/fake_kernel.sh), with no ppdev driver behind the nodes or the
# emulated one (fake_ppdev), and what the backend must find there. Needs
# root for the namespaces; skipped (77) without it, and on a machine with
# parallel ports of its own, where a real ppdev could answer the made-up
# nodes.
# Arguments: the parport_test program, the emulated ppdev driver.
set -u
TEST=$1 PPDEV_LIB=$2
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/e2e/cases.sh"
why=$(cannot_run unshare -m true)
if [ -n "$why" ]; then
  echo "skipped: $why"
  exit 77
fi
if [ -e /proc/sys/dev/parport ]; then
  echo "skipped: this machine has parallel ports, and the tests make up their own"
  exit 77
fi
STATE=$(mktemp -d) || exit 1
trap 'rm -rf "$STATE"' EXIT
# The emulated ppdev keeps its state there, as whichever user runs.
chmod 777 "$STATE"

PPDEV="is not served by ppdev: load it (sudo modprobe ppdev)"
GROUP_LP="is not readable and writable: join group lp (sudo usermod -aG lp \$USER) and log in again"
NO_PORT="the kernel has no parallel port at 0x378, 0x278 or 0x3BC, nor a card's port to stand in for one"
ALONE="NoSuchPort NoSuchPort"  # 0x278 and 0x3BC beside a lone port at 0x378
# One row a case: its name; the ports (fake_kernel.sh's FAKE_PORTS); who
# runs it; then what the backend must find: the states of 0x378, 0x278
# and 0x3BC, the files serving them (- for none), and the hint; last,
# where the emulated ppdev is behind the nodes, "ppdev" and the faults it
# makes (its FAKE_PPDEV_FAIL).
CASES=(
  "no ppdev driver|888|root|NoPpdev $ALONE|/dev/parport0 - -|/dev/parport0 at 0x378 $PPDEV"
  "no device file|888:none|root|NoPpdev $ALONE|/dev/parport0 - -|/dev/parport0 at 0x378 $PPDEV"
  "no permission|888|other|NoPermission $ALONE|/dev/parport0 - -|/dev/parport0 at 0x378 $GROUP_LP"
  # A container's device rules refuse with EPERM.
  "open refused with EPERM|888|root|NoPermission $ALONE|/dev/parport0 - -|/dev/parport0 at 0x378 $GROUP_LP|ppdev 0:open:EPERM"
  "an open port, no QJX on it|888|root|Open $ALONE|/dev/parport0 - -|no QJX answered on /dev/parport0 at 0x378|ppdev"
  "the status read fails in the search|888|root|Stopped $ALONE|/dev/parport0 - -|/dev/parport0 at 0x378 stopped answering: Input/output error|ppdev 0:status:EIO"
  # Nothing but the ppdev node of this very port is ever opened (the
  # emulated ppdev refuses any other).
  "another minor|888:other-minor|root|NoPpdev $ALONE|/dev/parport0 - -|/dev/parport0 at 0x378 $PPDEV|ppdev"
  "a block device|888:block|root|NoPpdev $ALONE|/dev/parport0 - -|/dev/parport0 at 0x378 $PPDEV|ppdev"
  "another device|888:null|root|NoPpdev $ALONE|/dev/parport0 - -|/dev/parport0 at 0x378 $PPDEV|ppdev"
  "a regular file|888:file|root|NoPpdev $ALONE|/dev/parport0 - -|/dev/parport0 at 0x378 $PPDEV|ppdev"
  "a fifo|888:fifo|root|NoPpdev $ALONE|/dev/parport0 - -|/dev/parport0 at 0x378 $PPDEV|ppdev"
  # The kernel writes its numbers plainly; anything else names no port.
  "base with junk|888abc|root|NoSuchPort $ALONE|- - -|$NO_PORT"
  "base with a leading zero|0888|root|NoSuchPort $ALONE|- - -|$NO_PORT"
  "base with a sign|+888|root|NoSuchPort $ALONE|- - -|$NO_PORT"
  "empty base|:ppdev|root|NoSuchPort $ALONE|- - -|$NO_PORT"
  # Where bases fail for different reasons, the hint names the one the
  # user can do most about, whichever base it is.
  "no ppdev at 0x378, no permission at 0x278|888:none 632|other|NoPpdev NoPermission NoSuchPort|/dev/parport0 /dev/parport1 -|/dev/parport1 at 0x278 $GROUP_LP"
  "busy at 0x378, no permission at 0x278|888 632|root|Busy NoPermission NoSuchPort|/dev/parport0 /dev/parport1 -|/dev/parport1 at 0x278 $GROUP_LP|ppdev 0:claim:ENXIO 1:open:EACCES"
  "no port at 0x378, no ppdev at 0x278|632:none|root|NoSuchPort NoPpdev NoSuchPort|- /dev/parport0 -|/dev/parport0 at 0x278 $PPDEV"
  # A card (a port at any other base) serves the first standard base that
  # no port holds, cards in the order of the kernel's numbers.
  "cards in the kernel's order|632:none 57360:none:2 53264:none:10|root|NoPpdev NoPpdev NoPpdev|/dev/parport2 /dev/parport0 /dev/parport10|/dev/parport2 (a card at 0xE010, as 0x378) $PPDEV"
  "a card left over|888:none 632:none 956:none 57360:none|root|NoPpdev NoPpdev NoPpdev|/dev/parport0 /dev/parport1 /dev/parport2|/dev/parport0 at 0x378 $PPDEV"
)

# made_up_kernel PORTS USER STATES FILES HINT [DRIVER]: the case's kernel,
# and the backend's finding on it; a run that skipped, or that the
# emulated ppdev refused anything, is no pass.
made_up_kernel() {
  local driver=${6:-} lib=none
  [ -z "$driver" ] || lib=$PPDEV_LIB
  rm -f "$STATE/refused"
  FAKE_PORTS=$1 FAKE_STATES=$3 FAKE_FILES=$4 FAKE_HINT=$5 FAKE_PPDEV_FAIL=${driver#ppdev} \
    timeout 10 unshare -m bash "$HERE/e2e/fake_kernel.sh" "$STATE" 600 "$2" "$lib" "$TEST" \
    --gtest_filter='ParportFakeKernel.*' --gtest_brief=1 >"$STATE/out" 2>&1 &&
    grep -q '^\[  PASSED  \] 1 test' "$STATE/out" && [ ! -s "$STATE/refused" ] && return 0
  sed 's/^/  | /' "$STATE/out"
  [ ! -s "$STATE/refused" ] || sed 's/^/  refused: /' "$STATE/refused"
  return 1
}
run_cases --each made_up_kernel "${CASES[@]}"
finish
