#!/usr/bin/env python3
"""The voltmeter-sim program on a pty of its own, as a terminal sees it.

  frames.py writes PROGRAM   write() calls that reach the terminal per frame,
                             from strace over three seconds of measuring
  frames.py startup PROGRAM  milliseconds from the start to the first full
                             screen (its last line, "ESC-Quit", read back)

It uses the terminal tests' pty helpers (tests/e2e/pty_spawn.py), found
on PYTHONPATH: bench/run sets it.
"""
import os
import signal
import sys
import tempfile
import time

from pty_spawn import drain, spawn, wait_text


def writes(program):
    log = tempfile.mktemp()
    pid, fd = spawn(["strace", "-o", log, "-e", "trace=write,dup2,openat", program])
    wait_text(fd, "ESC-Quit", 10)
    drain(fd, 3)
    os.write(fd, b"\x1b")
    drain(fd, 0.5)
    os.waitpid(pid, 0)
    # Each frame is collected while standard output is the frame's memory
    # file (between two dup2 calls); only the writes outside reach the
    # terminal.
    # Frames go to the terminal on an open of its own (of
    # /proc/self/fd/1), other writes on standard output.
    collecting, terminal, frames, out = False, 0, 0, {"1"}
    for line in open(log):
        if line.startswith("openat(") and '"/proc/self/fd/1"' in line and "= " in line:
            out.add(line.rsplit("= ", 1)[1].split()[0])
        elif line.startswith("dup2("):
            collecting = not collecting
            frames += collecting
        elif line.startswith("write(") and line[6:].split(",")[0] in out and not collecting:
            terminal += 1
    os.unlink(log)
    print(terminal, frames)


def startup(program):
    times = []
    for _ in range(15):
        start = time.monotonic()
        pid, fd = spawn([program])
        if wait_text(fd, "ESC-Quit", 5):
            times.append((time.monotonic() - start) * 1000)
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        os.close(fd)
    times.sort()
    print("%.1f %.1f %.1f" % (times[len(times) // 2], times[0], times[-1]))


if __name__ == "__main__":
    {"writes": writes, "startup": startup}[sys.argv[1]](sys.argv[2])
